#pragma once

class QAction;

namespace evrelle::shell {

// Gives a menu entry an accessible description: its tool tip, read whenever it is asked for, so an
// entry that is disabled can say what is missing and how to get it. The toolkit's own menu entries
// answer no description at all; this entry answers as they do otherwise (name, shortcut, state,
// press). Call once, when the entry is made, before it is put into a menu is best; an entry that
// assistive technology already knew is answered anew.
void describe_menu_item(QAction& action);

// Menu entries made of a widget lead assistive technology to the controls they show. Call once,
// after the application object exists and before such entries are made.
void lead_widget_entries_to_their_controls();

}  // namespace evrelle::shell
