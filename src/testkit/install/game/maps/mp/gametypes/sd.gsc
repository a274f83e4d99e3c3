// Search and Destroy on team deathmatch's rules. Allies attack: one of them (on a listen server a person) picks
// the bomb up at its pickup trigger, carries it into a bomb zone and plants it by holding use there; then
// the defuse trigger over the zone is switched on for axis, whose player defuses it by holding use. A switched-off trigger is lifted
// 10000 units out of the map. On a map without the volumes the game is team deathmatch alone.
// The game is played in rounds: a round ends at its time limit (scr_sd_timelimit, minutes), which a planted
// bomb stops, when the bomb is defused or when it goes off, and the map restarts for the next one, until a team has won scr_sd_scorelimit or
// scr_sd_winlimit rounds or scr_sd_roundlimit rounds were played (0 turns a limit off). Allies attack the first
// round; with scr_sd_roundswitch N the sides swap after every N rounds. Each player's objective text
// (cg_objectiveText) tells him his side's task whenever he spawns.
main()
{
	maps\mp\gametypes\war::main();
	precacheshader("waypoint_bomb");
	precachestring(&"MP_PLANT_EXPLOSIVES");
	precachestring(&"MP_DEFUSE_EXPLOSIVES");
}

startGameType()
{
	level.sdAttackers = attackingTeam();
	level.sdDefenders = maps\mp\gametypes\sab::otherTeam(level.sdAttackers);
	zones = getentarray("bombzone_a", "targetname");
	pickups = getentarray("sd_bomb_pickup_trig", "targetname");
	defuses = getentarray("sd_bomb_defuse_trig", "targetname");
	if (zones.size == 0 || pickups.size == 0 || defuses.size == 0)
		return;
	level.sdZone = zones[0];
	level.sdPickup = pickups[0];
	level.sdDefuse = defuses[0];
	level.sdZone setteamfortrigger(level.sdAttackers);
	level.sdZone setcursorhint("HINT_NOICON");
	level.sdZone sethintstring(&"MP_PLANT_EXPLOSIVES");
	level.sdDefuse setteamfortrigger(level.sdDefenders);
	level.sdDefuse setcursorhint("HINT_NOICON");
	level.sdDefuse sethintstring(&"MP_DEFUSE_EXPLOSIVES");
	switchOff(level.sdDefuse);
	level thread watchPickup();
	level thread watchZone();
}

// The side attacking this round: allies, swapped after every scr_sd_roundswitch rounds played.
attackingTeam()
{
	attackers = "allies";
	every = getdvarint("scr_sd_roundswitch");
	played = 0;
	if (isdefined(game["roundsplayed"]))
		played = game["roundsplayed"];
	if (every > 0)
	{
		for (n = every; n <= played; n = n + every)
			attackers = maps\mp\gametypes\sab::otherTeam(attackers);
	}
	return attackers;
}

onPlayerConnect()
{
	self thread showObjective();
}

showObjective()
{
	self endon("disconnect");
	for (;;)
	{
		self waittill("spawned_player");
		if (self.pers["team"] == level.sdAttackers)
			self setclientdvar("cg_objectiveText", "Plant the bomb in the enemy bomb zone.");
		else
			self setclientdvar("cg_objectiveText", "Defend the bomb zone and defuse a planted bomb.");
	}
}

switchOff(trigger)
{
	trigger.origin = trigger.origin + (0, 0, 10000);
}

switchOn(trigger)
{
	trigger.origin = trigger.origin - (0, 0, 10000);
}

watchPickup()
{
	for (;;)
	{
		level.sdPickup waittill("trigger", player);
		// The bots play the deathmatch's part and wander through the pickup: on a listen server, whose host
		// plays, the bomb is a person's to take; on a dedicated server any attacker's.
		if (isplayer(player) && player.pers["team"] == level.sdAttackers &&
			(getdvarint("dedicated") != 0 || !isdefined(player.pers["isBot"])))
			break;
	}
	player.carryingBomb = true;
	switchOff(level.sdPickup);
}

watchZone()
{
	for (;;)
	{
		level.sdZone waittill("trigger", player);
		if (!isplayer(player) || !isdefined(player.carryingBomb))
			continue;
		if (player holdUse(level.sdZone, 1))
			break;
	}
	player.carryingBomb = undefined;
	logstring("bomb planted");
	level notify("bomb_planted");
	level thread bombTimer();
	switchOff(level.sdZone);
	switchOn(level.sdDefuse);
	for (;;)
	{
		level.sdDefuse waittill("trigger", player);
		if (!isplayer(player) || player.pers["team"] != level.sdDefenders)
			continue;
		if (player holdUse(level.sdDefuse, 1))
			break;
	}
	logstring("bomb defused");
	level notify("bomb_defused");
	switchOff(level.sdDefuse);
	level thread maps\mp\gametypes\war::endGame(level.sdDefenders);
}

// A planted bomb goes off after scr_sd_bombtimer seconds (45 when unset) unless it is defused first.
bombTimer()
{
	level endon("game_ended");
	level endon("bomb_defused");
	seconds = getdvarfloat("scr_sd_bombtimer");
	if (seconds <= 0)
		seconds = 45;
	wait seconds;
	logstring("bomb exploded");
	switchOff(level.sdDefuse);
	level thread maps\mp\gametypes\war::endGame(level.sdAttackers);
}

// After a round: the next one on the same map, or the match over. The match's last intermission holds its
// final scores longer than a round's before the rotation goes on: the next level starts everybody afresh, as
// a spectator before the team menu, and a slow client that had not yet drawn the scores has lost them.
nextRound(winner)
{
	if (!isdefined(game["roundsplayed"]))
	{
		game["roundsplayed"] = 0;
		game["roundswon"] = [];
		game["roundswon"]["allies"] = 0;
		game["roundswon"]["axis"] = 0;
	}
	game["roundsplayed"] = game["roundsplayed"] + 1;
	if (winner == "allies" || winner == "axis")
		game["roundswon"][winner] = game["roundswon"][winner] + 1;
	if (reached(getdvarint("scr_sd_roundlimit"), game["roundsplayed"]) ||
	    reached(getdvarint("scr_sd_scorelimit"), mostRoundsWon()) || reached(getdvarint("scr_sd_winlimit"), mostRoundsWon()))
	{
		// 10 s on top of the round's 3.
		wait 10;
		exitlevel(false);
	}
	else
		map_restart(true);
}

reached(limit, count)
{
	return limit > 0 && count >= limit;
}

mostRoundsWon()
{
	if (game["roundswon"]["allies"] > game["roundswon"]["axis"])
		return game["roundswon"]["allies"];
	return game["roundswon"]["axis"];
}

// Whether the player keeps use down inside the trigger for that many seconds.
holdUse(trigger, seconds)
{
	self endon("disconnect");
	held = 0;
	while (self usebuttonpressed() && self istouching(trigger))
	{
		wait 0.05;
		held = held + 0.05;
		if (held >= seconds)
			return true;
	}
	return false;
}
