// SPDX-License-Identifier: MIT
// What assistive tools see of Form1 beyond Qt's defaults, and nothing more:
// - Form1 is a frame (a real window, so a screen reader's read-title
//   command finds its title) that lists its controls in reading order, row
//   by row from the top and left to right within a row, as they stand on
//   screen. Qt lists a widget's children in creation order, which form1.ui
//   fixes so that the overlapping boxes stack (and so draw) as designed;
//   only the list the tools read is reordered, and the tab order stays the
//   one form1.ui sets.
// - Label1, the report, is a read-only label: its text is its accessible
//   name and its Text interface, so review keys can step through its lines,
//   words and characters. AnnounceReport tells the tools that a new report
//   is shown, so that a screen reader speaks it once while the focus stays
//   on the button:
//   - From Qt 6.8 on, through Qt's announcement event, politely.
//   - Before, Qt has no announcement call and the plainer ways fall short
//     with Orca: it reads a label's new text only when that control has the
//     focus, and a changed description comes without the new text. So the
//     label sits in a nameless notification that is shown anew with each
//     report: Orca speaks a shown notification wherever the focus is, and
//     takes the notification's speech, braille line and history entry from
//     the labels inside it (the report's text, and not its description).
//     Orca says the word "notification" before it: that is the role which
//     makes it speak at all.
// Every other control keeps Qt's own interface, roles, names and states.
#pragma once

class QObject;
class QString;
class QAccessibleInterface;
class QLabel;

// Makes Qt build Form1's and its report's interfaces with
// InterfaceForForm1; idempotent.
void InstallForm1Accessibility();

// The accessibility factory: an interface for a Form1, for the Label1 that
// is a direct child of a Form1 (and, before Qt 6.8, for the notification
// that holds it), null for every other object.
QAccessibleInterface* InterfaceForForm1(const QString& className, QObject* object);

// Tells assistive tools that `report` now shows a new report; call it after
// the text is set, since the tools read the text when they are told.
void AnnounceReport(QLabel* report);
