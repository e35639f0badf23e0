// SPDX-License-Identifier: MIT
// Identifiers of the program's own resources in program.rc (its icon and
// version), apart from Form1's in resource.h.
#pragma once

// The lowest icon identifier: Explorer shows the first icon group of an .exe.
#define IDI_QUORVALE 1
