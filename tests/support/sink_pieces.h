// A message handed to a sink in pieces, each the way the echo may hand it: for the tests that watch
// how a sink cuts what it is given into write calls.
#pragma once

#include <ostream>
#include <string>
#include <utility>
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

// One kind of unit for a sink's block-edge test, and what the sink makes of it: bytes for a byte
// sink, units for the console.
template <typename Output>
struct EdgeKind {
    const char* name;
    std::u16string units;  // one of the kind
    Way way;               // how the sink is given it
    Output output;         // what it becomes
};

template <typename Output>
void PrintTo(const EdgeKind<Output>& kind, std::ostream* os) {
    *os << kind.name;
}

// A dozen units of the kind after an ASCII run of `lead` units, and what the sink should make of
// them.
template <typename Output>
std::pair<std::vector<Piece>, Output> EdgeMessage(const EdgeKind<Output>& kind, std::size_t lead) {
    std::vector<Piece> pieces = {Ascii(lead)};
    Output expected(lead, 'x');
    for (int i = 0; i < 12; ++i) {
        pieces.push_back({kind.units, kind.way});
        expected += kind.output;
    }
    return {std::move(pieces), std::move(expected)};
}
