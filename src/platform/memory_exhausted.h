// What tessalo says, after "tessalo: ", when memory runs out: the same words on every platform,
// whether the report comes from an allocation function or from a start-up's catch.
#pragma once

inline constexpr char kMemoryExhausted[] = "memory exhausted";
