// Expectations: the waits and assertions of the control channel. A handler builds its observed state as
// one JSON document and checks the request's expectation object against it: each member maps a dotted
// path ("players.0.name") to a plain value (compared for equality), one operator ({"ge": 3}) or a set of
// operators ({"ge": 1, "le": 5}). The answer is nothing when all hold, else one readable text per
// failing path, in byte order of the paths.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "devctrl/protocol.h"

namespace devctrl::protocol {

enum class Op { Eq, Ne, Gt, Ge, Lt, Le, Contains, Exists, Len };

// "eq", "ne", "gt", "ge" ("min", "at_least"), "lt", "le" ("max", "at_most"), "contains", "exists",
// "len"; exact lower-case words only.
std::optional<Op> op_from_word(std::string_view word);

// The value a dotted path leads to, or null when it leads nowhere. Array steps are unsigned decimal
// indexes (an optional leading '+'); object steps are member names byte for byte.
const Json* lookup_path(const Json& root, std::string_view path);

// `observed` is null when the path led nowhere.
bool test_op(const Json* observed, Op op, const Json& operand);

std::optional<std::vector<std::string>> check_expectation(const Json& state, const Json& expectation);

// For every member of the expectation object, the document's value at that dotted path, or null: what a
// wait or an assert reports as observed. The client and the server answer with the same texts, so both
// take it from here.
Json observed_values(const Json& document, const Json& expectation);

// The sections of `sections` that some path of the expectation starts in, in the order of `sections`: a
// path only reads the section it starts in, so a document of these answers an expectation as the whole one
// does, and a wait pending every frame need not build the rest.
std::vector<std::string_view> expectation_sections(const Json& expectation, std::span<const std::string_view> sections);

// A wait's or an assert's expectation: the request's "state", else "until", else "expect".
std::optional<Json> request_expectation(const ControlRequest& request);
// The failing paths' texts as one answer, joined by "; ".
std::string joined_mismatches(const std::vector<std::string>& texts);

}  // namespace devctrl::protocol
