// RenderMessage: one pass over the prepared text, writing each unit the moment it is produced.
#pragma once

#include <array>

#include "echo/echo_options.h"
#include "echo/sink.h"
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

template <EchoSink Out>
void RenderMessage(const WideText& text, const EchoOptions& options, Out& out) {
    const char16_t* units = text.Data();
    const std::int32_t length = text.Length();
    bool escapePending = false;
    for (std::int32_t position = 0; position < length; ++position) {
        const char16_t unit = units[position];
        if (escapePending) {
            escapePending = false;
            const EscapeRule* rule = nullptr;
            for (const EscapeRule& candidate : EscapeTable) {
                if (candidate.after == unit) {
                    rule = &candidate;
                    break;
                }
            }
            if (rule != nullptr) {
                out.PutUnit(rule->written);
            } else {
                out.PutUnit(u'\\');
                out.PutUnit(unit);
            }
        } else if (unit == u'\\') {
            escapePending = true;
        } else if (unit == u'"' && options.ignoreQuotes) {
            // An unescaped double quote is dropped under -q.
        } else {
            out.PutUnit(unit);
        }
    }
    // A backslash still pending at the end has nothing to escape and is dropped.
    if (options.newlineAtEnd) {
        out.PutUnits(LineEndSuffix);
    }
}
