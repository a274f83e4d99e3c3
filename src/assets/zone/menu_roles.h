// Where the menu system finds what it reads by meaning among the menu record's members that the format
// leaves unnamed (named after their offset: `words_56`, `texts_196` ...). This is the one place that says
// where they sit; the menu code and the test menus written by the zone writer go through it. The zone
// writer's menu descriptions use the reader's member names, so every accessor takes either.
//
// Roles marked "unconfirmed" are placed by the kind and count of the members around them, not by a
// definition seen in data; client/ui/README.md lists them.
#pragma once

#include <cstddef>

namespace assets::zone::menu_roles {

// The window of a menu or an item.
template <class W> auto& style(W& w) { return w.words_56[0]; }          // unconfirmed
template <class W> auto& border(W& w) { return w.words_56[1]; }         // unconfirmed
template <class W> auto& owner_draw(W& w) { return w.words_56[2]; }     // unconfirmed
template <class W> auto& border_size(W& w) { return w.float_72; }       // unconfirmed
template <class W> auto& static_flags(W& w) { return w.word_76; }       // unconfirmed
template <class W> auto& initial_flags(W& w) { return w.state_flags; }
template <class W> auto& group(W& w) { return w.second_name; }          // unconfirmed

// A menu.
template <class M> auto& full_screen(M& m) { return m.word_160; }       // unconfirmed
template <class M> auto& open_script(M& m) { return m.texts_196[0]; }
template <class M> auto& close_script(M& m) { return m.texts_196[1]; }
template <class M> auto& escape_script(M& m) { return m.texts_196[2]; }
template <class M> auto& net_source(M& m) { return m.word_228; }        // unconfirmed
template <class M> auto& sound_loop(M& m) { return m.texts_220[1]; }    // unconfirmed
template <class M> auto& fade_interval(M& m) { return m.word_176; }     // unconfirmed
template <class M> auto& fade_clamp(M& m) { return m.floats_180[0]; }   // unconfirmed
template <class M> auto& fade_out_step(M& m) { return m.floats_180[1]; }  // unconfirmed
template <class M> auto& fade_in_step(M& m) { return m.floats_180[2]; }   // unconfirmed
template <class M> auto& blur(M& m) { return m.floats_180[3]; }         // unconfirmed
template <class M> auto& focus_color(M& m) { return m.floats_232; }     // unconfirmed
template <class M> auto& disabled_color(M& m) { return m.floats_248; }  // unconfirmed

// An item's scripts, in the order the record keeps them, then its dvar and the dvar of its show test.
enum class ItemScript : std::size_t {
  TextEnter, TextExit, MouseEnter, MouseExit, Action, Accept, Focus, LeaveFocus,
};
template <class I> auto& script(I& i, ItemScript which) { return i.texts_236[static_cast<std::size_t>(which)]; }
template <class I> auto& dvar(I& i) { return i.texts_236[8]; }
template <class I> auto& dvar_test(I& i) { return i.texts_236[9]; }
template <class I> auto& dvar_test_values(I& i) { return i.text_280; }  // unconfirmed
template <class I> auto& dvar_test_flags(I& i) { return i.word_284; }   // unconfirmed
// The message-feed window an item of that type draws (negative: none).
template <class I> auto& feed_number(I& i) { return i.word_216; }        // unconfirmed
// How that window lays out its lines: 1 bottom-up scrolling, 2 top-down scrolling, 3 bottom-up, else top-down.
template <class I> auto& feed_mode(I& i) { return i.word_220; }          // unconfirmed

// List data.
template <class L> auto& element_height(L& l) { return l.floats_16[1]; }    // unconfirmed
template <class L> auto& double_click_script(L& l) { return l.text_288; }   // unconfirmed
template <class L> auto& rows_not_selectable(L& l) { return l.words_292[0]; }  // unconfirmed
template <class L> auto& no_scroll_bars(L& l) { return l.words_292[1]; }       // unconfirmed
template <class L> auto& element_type(L& l) { return l.word_24; }               // unconfirmed
template <class L> auto& selection_color(L& l) { return l.floats_304; }         // unconfirmed
template <class L> auto& selection_icon(L& l) { return l.material; }            // unconfirmed
// A list column's four words: position, width, most characters shown, alignment.
template <class C> auto& column_position(C& c) { return c[0]; }   // unconfirmed
template <class C> auto& column_width(C& c) { return c[1]; }      // unconfirmed
template <class C> auto& column_max_chars(C& c) { return c[2]; }  // unconfirmed
template <class C> auto& column_align(C& c) { return c[3]; }      // unconfirmed

// Edit and slider data.
template <class F> auto& minimum(F& f) { return f.floats[0]; }            // unconfirmed
template <class F> auto& maximum(F& f) { return f.floats[1]; }            // unconfirmed
template <class F> auto& max_chars(F& f) { return f.words[0]; }           // unconfirmed
template <class F> auto& next_when_full(F& f) { return f.words[1]; }      // unconfirmed
template <class F> auto& max_paint_chars(F& f) { return f.words[2]; }     // unconfirmed
template <class F> auto& default_value(F& f) { return f.floats[2]; }      // unconfirmed

// Multiple-choice data: what each entry shows, the text or number it writes, how many entries there are
// and whether they write texts.
template <class C> auto& choice_labels(C& c) { return c.texts_0; }         // unconfirmed
template <class C> auto& choice_texts(C& c) { return c.texts_128; }        // unconfirmed
template <class C> auto& choice_values(C& c) { return c.values; }          // unconfirmed
template <class C> auto& choice_count(C& c) { return c.word_384; }         // unconfirmed
template <class C> auto& choices_are_texts(C& c) { return c.word_388; }    // unconfirmed

}  // namespace assets::zone::menu_roles
