/*
 * Builds script source text by filling one fmt template with a number and appending the result
 * until a size is reached. A fixed preamble with one function comes first, then pairs numbered
 * from 0, and a running count follows what was appended.
 */
#include "testkit/scripts.h"

#include <fmt/format.h>

namespace testkit {

std::string synthetic_script_function(std::size_t n) {
  // fmt reads doubled braces as literal ones and {0} as n, so new script text needs "{{" and "}}".
  // The raw string ends at the first )" sequence, which the spaces before closing parentheses keep
  // out of the text.
  return fmt::format(R"(// Player loop {0}: counts kills, waits for events and hands work to threads.
player_loop_{0}( player, limit )
{{
	self endon( "disconnect" );
	player.kills_{0} = 0;
	count = 0;
	names = [];
	for ( i = 0; i < limit; i++ )
	{{
		names[ names.size ] = "entry_" + i;
		count += i * 2 + ( limit % 3 );
	}}
	while ( isdefined( player ) && count > 0 )
	{{
		player waittill( "killed", victim, weapon );
		switch ( weapon )
		{{
			case "rifle_mp":
			case "smg_mp":
				player.kills_{0}++;
				break;
			case 7:
				count -= 1;
				continue;
			default:
				level notify( "unknown_weapon", weapon );
				break;
		}}
		if ( player.kills_{0} >= 0x10 )
			level thread announce_{0}( player, &"MP_STREAK", ( 1.5, 0, -2 ) );
		else if ( !( count & 1 ) || count << 1 == 4 )
			self childthread helper::tick_{0}( count );
		else
			wait 0.05;
	}}
	/#
	if ( getdvarint( "debug_kills" ) )
	{{
		println( "kills " + player.kills_{0} );
	}}
	#/
	waittillframeend;
	return count;
}}

announce_{0}( player, text, offset )
{{
	level endon( "game_ended" );
	func = ::player_loop_{0};
	player [[ func ]]( player, 3 );
	player.anim_{0} = %pb_stand_alert;
	level.tree = #animtree;
	wait( 0.5 );
	self notify( "announced", text, offset[ 2 ] );
	level waittillmatch( "round", "begin" );
}}

)",
                     n);
}

SyntheticScript synthetic_script(std::size_t min_bytes) {
  SyntheticScript script;
  script.text =
      "#include maps\\mp\\_utility;\n"
      "#include common_scripts/utility;\n"
      "#using_animtree( \"multiplayer\" );\n\n"
      "/#\n"
      "dev_only_dump()\n{\n\tprintln( \"dev\" );\n}\n"
      "#/\n\n";
  // Counts dev_only_dump from the preamble above.
  script.function_count = 1;
  std::size_t n = 0;
  // The body runs before the test, so min_bytes 0 still gives one pair and a function_count of 3.
  do {
    script.text += synthetic_script_function(n++);
    script.function_count += 2;
  } while (script.text.size() < min_bytes);
  return script;
}

}  // namespace testkit
