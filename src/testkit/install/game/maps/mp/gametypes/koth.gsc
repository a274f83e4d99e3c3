// King of the hill on team deathmatch's rules: the map's zone (a script_origin "koth_zone", kothRadius units
// round) scores a point every second for the team that alone has living players in it; kills score as in
// team deathmatch; the match ends when a team reaches scr_koth_scorelimit or at scr_koth_timelimit
// (minutes). On a map without the zone the game is team deathmatch alone.
main()
{
	maps\mp\gametypes\war::main();
	precacheshader("compass_waypoint_captureneutral");
}

startGameType()
{
	zones = getentarray("koth_zone", "targetname");
	if (zones.size == 0)
		return;
	level.kothZone = zones[0];
	level.kothRadius = 160;
	objective_add(0, "active", level.kothZone.origin, "compass_waypoint_captureneutral");
	level thread holdZone();
}

holdZone()
{
	level endon("game_ended");
	for (;;)
	{
		wait 1;
		holder = zoneHolder();
		if (holder == "none")
			continue;
		setteamscore(holder, getteamscore(holder) + 1);
		if (level.scoreLimit > 0 && getteamscore(holder) >= level.scoreLimit)
			level thread maps\mp\gametypes\war::endGame(holder);
	}
}

// The team whose living players alone stand in the zone, or "none".
zoneHolder()
{
	allies = 0;
	axis = 0;
	for (i = 0; i < level.players.size; i++)
	{
		player = level.players[i];
		if (player.sessionstate != "playing" || distance(player.origin, level.kothZone.origin) > level.kothRadius)
			continue;
		if (player.pers["team"] == "allies")
			allies++;
		else if (player.pers["team"] == "axis")
			axis++;
	}
	if (allies > 0 && axis == 0)
		return "allies";
	if (axis > 0 && allies == 0)
		return "axis";
	return "none";
}
