// SPDX-License-Identifier: MIT
// What assistive tools see of Form1 beyond Qt's defaults, and nothing more:
// - Form1 lists its controls in reading order, row by row from the top and
//   left to right within a row, as they stand on screen. Qt lists a
//   widget's children in creation order, which form1.ui fixes so that the
//   overlapping boxes stack (and so draw) as designed; only the list the
//   tools read is reordered, and the tab order stays the one form1.ui sets.
// - Label1, the report, is a notification: its text is still its accessible
//   name, and AnnounceReport tells the tools that a new report is shown, so
//   that a screen reader speaks it while the focus stays on the button.
//   Qt 6.4 has no announcement call, and the plainer ways fall short with
//   Orca: it reads a label's (or a status bar's) new text only when that
//   control has the focus, and Qt 6.4 sends a changed description without
//   the new text, so there is nothing to speak.
// Every other control keeps Qt's own interface, roles, names and states.
#pragma once

class QObject;
class QString;
class QAccessibleInterface;
class QLabel;

// Makes Qt build Form1's and its report's interfaces with
// InterfaceForForm1; idempotent.
void InstallForm1Accessibility();

// The accessibility factory: an interface for Form1 or for its Label1,
// null for every other object.
QAccessibleInterface* InterfaceForForm1(const QString& className, QObject* object);

// Tells assistive tools that `report` now shows a new report.
void AnnounceReport(QLabel* report);
