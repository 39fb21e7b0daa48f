// A message handed to a sink in pieces, each the way the echo may hand it: for the tests that watch
// how a sink cuts what it is given into write calls.
#pragma once

#include <string>
#include <vector>

// Each unit alone (PutUnit), all in one run (PutRun), the first unit alone and the rest as a run,
// the rest as a run and then the last alone (so an escape and the text after it split a surrogate
// pair), or, for ASCII, as the usage text's line (PutLine).
enum class Way { kUnits, kRun, kFirstAlone, kLastAlone, kLine };

struct Piece {
    std::u16string units;
    Way way;
};

template <typename Out>
void Put(Out& out, const Piece& piece) {
    const std::u16string& units = piece.units;
    switch (piece.way) {
        case Way::kUnits:
            for (const char16_t unit : units) {
                out.PutUnit(unit);
            }
            break;
        case Way::kRun:
            out.PutRun(units.data(), units.size());
            break;
        case Way::kFirstAlone:
            out.PutUnit(units[0]);
            out.PutRun(units.data() + 1, units.size() - 1);
            break;
        case Way::kLastAlone:
            out.PutRun(units.data(), units.size() - 1);
            out.PutUnit(units.back());
            break;
        case Way::kLine:
            out.PutLine(std::string(units.begin(), units.end()).c_str());
            break;
    }
}

// The pieces in order, then the sink's Finish; returns what Finish returns.
template <typename Out>
auto PutAll(Out& out, const std::vector<Piece>& pieces) {
    for (const Piece& piece : pieces) {
        Put(out, piece);
    }
    return out.Finish();
}

// `count` units of ASCII.
inline Piece Ascii(std::size_t count, Way way = Way::kRun) {
    return {std::u16string(count, u'x'), way};
}

// An ASCII text as units.
inline std::u16string Units(const char* text) {
    return std::u16string(text, text + std::char_traits<char>::length(text));
}
