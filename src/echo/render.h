// RenderMessage: one pass over the prepared text, writing what it produces as it goes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "echo/echo_options.h"
#include "echo/sink.h"
#include "text/scan.h"
#include "text/wide_text.h"

// Written after the message under +n: the letters C and R and a line feed, not a carriage return.
inline constexpr char16_t LineEndSuffix[] = u"CR\n";

struct EscapeRule {
    char16_t after;    // the unit that follows the backslash
    char16_t written;  // the one unit written for the pair
};

// Every other unit after a backslash is written as it stands, the backslash before it.
inline constexpr std::array<EscapeRule, 8> EscapeTable{{
    {u'"', u'"'},
    {u'\\', u'\\'},
    {u'a', u'\a'},
    {u'b', u'\b'},
    {u'n', u'\n'},
    {u'r', u'\r'},
    {u's', u' '},
    {u't', u'\t'},
}};

// The escape rule for the unit after a backslash, or null when it has none.
inline const EscapeRule* FindEscapeRule(char16_t after) {
    for (const EscapeRule& rule : EscapeTable) {
        if (rule.after == after) {
            return &rule;
        }
    }
    return nullptr;
}

// Everything between the units that have a look of their own goes out as one run. Those are the
// backslash and, under -q, the double quote.
template <EchoSink Out>
void RenderUnits(const char16_t* position, const char16_t* end, bool ignoreQuotes, Out& out) {
    const char16_t quote = ignoreQuotes ? u'"' : u'\\';
    while (position != end) {
        const char16_t* const special = FindEither(position, end, u'\\', quote);
        if (special != position) {
            out.PutRun(position, static_cast<std::size_t>(special - position));
        }
        if (special == end) {
            return;
        }
        position = special + 1;
        if (*special == u'"') {
            continue;  // an unescaped double quote is dropped under -q
        }
        if (position == end) {
            return;  // a backslash at the end has nothing to escape and is dropped
        }
        const char16_t unit = *position++;
        if (const EscapeRule* rule = FindEscapeRule(unit)) {
            out.PutUnit(rule->written);
        } else {
            out.PutUnit(u'\\');
            out.PutUnit(unit);
        }
    }
}

template <EchoSink Out>
void RenderMessage(const WideText& text, const EchoOptions& options, Out& out) {
    if (const std::int32_t length = text.Length(); length > 0) {
        RenderUnits(text.Data(), text.Data() + length, options.ignoreQuotes, out);
    }
    if (options.newlineAtEnd) {
        out.PutRun(LineEndSuffix, std::size(LineEndSuffix) - 1);
    }
}
