#pragma once

// The text printed by a run without arguments: 21 lines, no line feed after the last one (the
// narrow line writer adds it).
extern const char UsageText[];
