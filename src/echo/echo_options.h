#pragma once

// The two switches of a run; both start false and only the option scan changes them.
struct EchoOptions {
    bool newlineAtEnd = false;  // set by "+n", cleared by "-n": the last one decides
    bool ignoreQuotes = false;  // set by "-q", never cleared
};
