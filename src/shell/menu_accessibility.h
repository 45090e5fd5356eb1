#pragma once

class QToolButton;

namespace evrelle::shell {

// Lists the open menu that no menu bar or other menu opened (a menu opened from a button or by a
// right click) among the application's children for assistive technology, after its windows. The
// toolkit leaves such menus out of the tree, so while one was open a screen reader heard its
// entries only as they took the focus and an inspection tool could not find them to press. Call
// once, after the application object exists; an application object that assistive technology
// already knew is answered anew.
void list_open_menus_for_accessibility();

// Lets assistive technology open the menu of a button that opens it at once (an instant popup):
// the toolkit offers such a button only "ShowMenu" and then does nothing with it. Its press and
// show-menu actions open the menu under the button once the request is answered. Call after the
// button's menu and popup mode are set.
void open_menu_on_accessible_press(QToolButton& button);

}  // namespace evrelle::shell
