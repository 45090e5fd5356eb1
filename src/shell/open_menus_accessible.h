#pragma once

namespace evrelle::shell {

// Lists every open menu that no menu bar or other menu holds (a menu opened from a button or by a
// right click) among the application's children for assistive technology, after its windows. The
// toolkit leaves such menus out of the tree, so while one was open a screen reader heard its
// entries only as they took the focus and an inspection tool could not find them to press. Call
// once, after the application object exists; an application object that assistive technology
// already knew is answered anew.
void list_open_menus_for_accessibility();

}  // namespace evrelle::shell
