// Sabotage on team deathmatch's rules (limits scr_sab_timelimit and scr_sab_scorelimit). One bomb for both
// teams lies at its pickup (a trigger_multiple "sab_bomb_pickup"); a player who touches it carries it into
// the other team's bomb zone (a trigger_use_touch "sab_bomb_allies" or "sab_bomb_axis", open to the team
// that plants there) and plants it by holding use; the zone then opens to its own team, whose player
// defuses the bomb by holding use, and the bomb goes back to its pickup. A carrier who dies drops it back
// there too; one who leaves the game takes it with him until the map ends. A switched-off trigger is
// lifted 10000 units out of the map. On a map without the volumes the game is team deathmatch alone.
main()
{
	maps\mp\gametypes\war::main();
	precacheshader("waypoint_bomb");
	precachestring(&"MP_PLANT_EXPLOSIVES");
	precachestring(&"MP_DEFUSE_EXPLOSIVES");
}

triggerNames()
{
	names = [];
	names[0] = "sab_bomb_pickup";
	names[1] = "sab_bomb_allies";
	names[2] = "sab_bomb_axis";
	return names;
}

startGameType()
{
	// Search and Destroy's bomb would draw players away from this one.
	sdNames = [];
	sdNames[0] = "sd_bomb_pickup_trig";
	sdNames[1] = "bombzone_a";
	sdNames[2] = "sd_bomb_defuse_trig";
	maps\mp\gametypes\war::deleteTriggers(sdNames);
	pickups = getentarray("sab_bomb_pickup", "targetname");
	alliesZones = getentarray("sab_bomb_allies", "targetname");
	axisZones = getentarray("sab_bomb_axis", "targetname");
	if (pickups.size == 0 || alliesZones.size == 0 || axisZones.size == 0)
		return;
	level.sabPickup = pickups[0];
	level.sabZone = [];
	level.sabZone["allies"] = alliesZones[0];
	level.sabZone["axis"] = axisZones[0];
	level.sabCarrier = undefined;
	openForPlant("allies");
	openForPlant("axis");
	level thread watchPickup();
	level thread watchZone("allies");
	level thread watchZone("axis");
}

otherTeam(team)
{
	if (team == "allies")
		return "axis";
	return "allies";
}

// The zone of `owner` takes the other team's plant.
openForPlant(owner)
{
	zone = level.sabZone[owner];
	zone setteamfortrigger(otherTeam(owner));
	zone setcursorhint("HINT_NOICON");
	zone sethintstring(&"MP_PLANT_EXPLOSIVES");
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
	level endon("game_ended");
	for (;;)
	{
		level.sabPickup waittill("trigger", player);
		if (!isplayer(player) || player.sessionstate != "playing")
			continue;
		if (player.pers["team"] != "allies" && player.pers["team"] != "axis")
			continue;
		level.sabCarrier = player;
		switchOff(level.sabPickup);
		player thread dropOnDeath();
		level waittill("bomb_back");
	}
}

dropOnDeath()
{
	self endon("disconnect");
	level endon("sab_bomb_planted");
	self waittill("death");
	if (isdefined(level.sabCarrier) && level.sabCarrier == self)
		returnBomb();
}

returnBomb()
{
	level.sabCarrier = undefined;
	switchOn(level.sabPickup);
	level notify("bomb_back");
}

// Plants in the zone of `owner`, then its defuse.
watchZone(owner)
{
	level endon("game_ended");
	zone = level.sabZone[owner];
	planter = otherTeam(owner);
	for (;;)
	{
		zone waittill("trigger", player);
		// Between pickups nobody carries the bomb.
		if (!isdefined(level.sabCarrier) || !isplayer(player) || player != level.sabCarrier)
			continue;
		if (player.pers["team"] != planter || !(player holdUse(zone, 1)))
			continue;
		level.sabCarrier = undefined;
		level notify("sab_bomb_planted");
		logstring("bomb planted in the " + owner + " zone");
		zone setteamfortrigger(owner);
		zone sethintstring(&"MP_DEFUSE_EXPLOSIVES");
		for (;;)
		{
			zone waittill("trigger", player);
			if (isplayer(player) && player.pers["team"] == owner && player holdUse(zone, 1))
				break;
		}
		logstring("bomb defused in the " + owner + " zone");
		openForPlant(owner);
		returnBomb();
	}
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
