// Free-for-all on team deathmatch's rules: every player for himself, a point for each of his kills, the match
// over when a player reaches the score limit (scr_dm_scorelimit) or at the time limit (scr_dm_timelimit,
// minutes). The team menu still seats a player, but anybody may shoot anybody, and he spawns at any of the
// map's free-for-all points (mp_dm_spawn), or at any team spawn on a map without them.
main()
{
	maps\mp\gametypes\war::main();
}

// The winner of a free-for-all: the player with the most kills, undefined when nobody scored.
leader()
{
	best = undefined;
	for (i = 0; i < level.players.size; i++)
	{
		player = level.players[i];
		if (player.kills > 0 && (!isdefined(best) || player.kills > best.kills))
			best = player;
	}
	return best;
}
