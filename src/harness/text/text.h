// The text forms that the driver's network stages put into stage notes and failure reasons: a
// connectionless message and a script value print the same in every run, so that two run bundles can be
// compared. A message prints as its kind's name, alone, with its one value in parentheses, or with its
// named fields in braces:
//
//   GetChallenge
//   Challenge(1234)
//   GetServers { challenge: 1234, protocol: 28 }
//   Servers([192.0.2.1:28960, [2001:db8::1]:28960])
//
// Texts are quoted with backslash escapes. Passwords print as "***" (an empty one as ""), and a remote
// console command is masked as log lines are: these texts end up in run bundles.
//
// A script value prints by its kind (`value::to_text`): 1, 1.0, "text", &"localized", (1, 2, 3), arrays as
// [(Int(0), 1), (Str("key"), "value")], <entity>, function#12, %anim, #animtree tree, <ref>, undefined. This
// is the driver's form, not what a script sees when it prints a value (gsc::value::print_text).
#pragma once

#include <string>
#include <string_view>

#include "gsc/value.h"
#include "net/file.h"
#include "net/oob.h"

namespace harness {

void debug_text(std::string& out, const net::OobMessage& message);
void debug_text(std::string& out, const net::StatusPlayer& player);
void debug_text(std::string& out, const net::File& file);
std::string debug_text(const net::OobMessage& message);
std::string debug_text(const net::StatusPlayer& player);
std::string debug_text(const net::File& file);

// The text in double quotes: '"' and '\' after a backslash, \n \r \t \0, other control characters as
// \u{hex}.
void append_quoted(std::string& out, std::string_view text);

namespace value {

void to_text(std::string& out, const gsc::Value& value);
std::string to_text(const gsc::Value& value);

// The shortest decimal that reads back as the same float, with a fraction (1.0), in exponent form
// (1e16, 1.5e-5) from 1e16 up and below 1e-4.
void append_float(std::string& out, float value);

}  // namespace value
}  // namespace harness
