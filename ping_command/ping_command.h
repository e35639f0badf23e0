// SPDX-License-Identifier: MIT
// The Ping command, free of any windowing toolkit: start sockets, read the
// four octet boxes, probe the joined address, write the three-line report,
// stop sockets. Each window only hands in how to read its boxes and how to
// set its label, so both windows show the same report byte for byte.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace PingCommand {

// The octet boxes, left to right on screen and in the order they are read.
enum class OctetBox { Text2, Text3, Text4, Text5 };

// Gives the current text of one box.
using BoxReader = std::function<std::u16string(OctetBox box)>;
// Replaces the whole caption of the result label.
using LabelWriter = std::function<void(const std::u16string& caption)>;

// One run of the command. When sockets start, reads the boxes once each in
// the order of OctetBox, probes, writes the report ("Reply from ...",
// "Status ...", "Time = ... ms", joined by CR LF) through writeLabel and
// then stops sockets. When they do not start, nothing is read or written.
// A fault from either callback or from binding a system routine passes
// through to the caller; StopSockets is then not called for this run.
void Run(const BoxReader& readBox, const LabelWriter& writeLabel);

// The report text alone, for a given address, status and round trip.
std::u16string ReportText(const std::u16string& address, std::int32_t status, std::int32_t roundTripTime);

// Every line a report for this address and round trip can hold, whatever
// the status, each once: the address line, one status line for each status
// text, the time line. A window sizes itself to them.
std::vector<std::u16string> EveryReportLine(const std::u16string& address, std::int32_t roundTripTime);

}  // namespace PingCommand
