// SPDX-License-Identifier: MIT
// Identifiers shared by form1.rc and the code that runs the window.
#pragma once

#define IDD_FORM1 100
#define IDR_FORM1_PLACES 101

#define IDC_COMMAND1 1001
#define IDC_LABEL1 1002
#define IDC_TEXT2 1003
#define IDC_TEXT3 1004
#define IDC_TEXT4 1005
#define IDC_TEXT5 1006
