// Team deathmatch: two teams, a point for every kill of an enemy, the round over at the score limit
// (scr_war_scorelimit) or the time limit (scr_war_timelimit, minutes); 0 turns a limit off. A player
// killed by another watches a kill-cam (the killer's view replayed from the server's snapshot archive)
// before he respawns, and his corpse stays behind. Three kills without dying earn the UAV (_hardpoints).
// Search and Destroy, Sabotage, free-for-all and king of the hill play on these rules with limits of their own
// (scr_sd_..., scr_sab_..., scr_dm_..., scr_koth_...);
// Search and Destroy's time limit ends a round rather than the match, and sd decides what follows.
main()
{
	game["menu_team"] = "team_marinesopfor";
	game["allies"] = "marines";
	game["axis"] = "opfor";

	// Menu names of the classes, the class each names, and the loadout row of each in mp/test_classes.csv.
	level.classMap = [];
	level.classMap["assault_mp"] = "CLASS_ASSAULT";
	level.classMap["specops_mp"] = "CLASS_SPECOPS";
	level.classMap["heavygunner_mp"] = "CLASS_HEAVYGUNNER";
	level.classMap["demolitions_mp"] = "CLASS_DEMOLITIONS";
	level.classMap["sniper_mp"] = "CLASS_SNIPER";
	level.default_perk = [];
	level.default_perk["CLASS_ASSAULT"] = "specialty_null";
	level.default_perk["CLASS_SPECOPS"] = "specialty_null";
	level.default_perk["CLASS_HEAVYGUNNER"] = "specialty_null";
	level.default_perk["CLASS_DEMOLITIONS"] = "specialty_null";
	level.default_perk["CLASS_SNIPER"] = "specialty_null";
	level.classTable = "mp/test_classes.csv";
	// custom1 to custom5: the classes of the player's own profile.
	maps\mp\gametypes\_perks::init();

	level.weapons = [];
	level.weapons[0] = "rifle_mp";
	level.weapons[1] = "pistol_mp";
	level.weapons[2] = "frag_grenade_mp";
	level.weapons[3] = "frag_grenade_short_mp";
	level.weapons[4] = "defaultweapon_mp";
	level.weapons[5] = "c4_mp";
	level.weapons[6] = "smoke_grenade_mp";
	level.weapons[7] = "m16_gl_mp";
	level.weapons[8] = "gl_m16_mp";
	for (i = 0; i < level.weapons.size; i++)
		precacheitem(level.weapons[i]);
	// Each team's soldier: his body, and his head on its neck.
	level.teamBody = [];
	level.teamBody["allies"] = "body_mp_usmc_rifleman";
	level.teamBody["axis"] = "body_mp_arab_rifleman";
	level.teamHead = [];
	level.teamHead["allies"] = "head_mp_usmc_rifleman";
	level.teamHead["axis"] = "head_mp_arab_rifleman";
	precachemodel(level.teamBody["allies"]);
	precachemodel(level.teamBody["axis"]);
	precachemodel(level.teamHead["allies"]);
	precachemodel(level.teamHead["axis"]);
	// The level's own prop, hung under the roof at the room's middle.
	precachemodel("prop_supply_crate");
	// A class picked this soon into a life applies at once.
	level.classGraceMs = 20000;
	precachestring(&"MP_CONNECTED");
	precachestring(&"MP_CLASS_CHANGED");
	precachestring(&"MP_CLASS_NEXT_SPAWN");
	// A concussion grenade's victim is shocked for longer than a death and a respawn take (a kill-cam and
	// its wait, about 7 s); the respawn ends it.
	precacheshellshock("concussion_grenade_mp");
	level.concussionShockSeconds = 12;
	maps\mp\gametypes\_hardpoints::init();

	// A player joins through these two: the team first, then the class; the answers spawn him.
	precachemenu(game["menu_team"]);
	precachemenu("changeclass");
	// The in-game main menu: escape opens it, and its rows answer here.
	precachemenu("class");
	// What the HUD draws with.
	precacheshader("white");
	precachestring(&"PLATFORM_PRESS_TO_SKIP");
}

startGameType()
{
	gameType = getdvar("g_gametype");
	level.roundBased = gameType == "sd";
	// Free-for-all scores players, not teams (dm).
	level.freeForAll = gameType == "dm";
	prefix = "scr_war_";
	if (gameType == "sd" || gameType == "sab" || gameType == "dm" || gameType == "koth")
		prefix = "scr_" + gameType + "_";
	level.timeLimit = getdvarfloat(prefix + "timelimit");
	// A round of Search and Destroy is not won on kills: its score limit counts rounds (sd).
	level.scoreLimit = 0;
	if (!level.roundBased)
		level.scoreLimit = getdvarint(prefix + "scorelimit");
	level.startTime = gettime();
	// A listen server's match waits for its host, who loads the level while the server runs: until a person
	// first spawns, kills score nothing and the clock stands. A dedicated server's starts with the level.
	level.matchStarted = getdvarint("dedicated") != 0;
	level.gameEnded = false;
	level.players = [];
	setteamscore("allies", 0);
	setteamscore("axis", 0);
	// The kill-cam replays from the archive of earlier snapshots.
	setarchive(true);
	level thread watchTimeLimit();
	// No prematch look of its own: the game is played in the map's vision set from the start.
	visionsetnaked(getdvar("mapname"), 0);
	prop = spawn("script_model", (0, 0, 200));
	prop setmodel("prop_supply_crate");
	// Sabotage's bomb and zones would draw players away from the other games' play.
	if (gameType != "sab")
		deleteTriggers(maps\mp\gametypes\sab::triggerNames());
}

deleteTriggers(names)
{
	for (i = 0; i < names.size; i++)
	{
		triggers = getentarray(names[i], "targetname");
		for (j = 0; j < triggers.size; j++)
			triggers[j] delete();
	}
}

onPlayerConnect()
{
	level.players[level.players.size] = self;
	// A restarted round (map_restart keeps what pers holds) plays on with the team and class he had: he
	// spawns once in the game, with no menu.
	if (isdefined(self.pers["team"]) && isdefined(self.pers["class"]) && (self.pers["team"] == "allies" || self.pers["team"] == "axis"))
	{
		self.sessionteam = self.pers["team"];
		self.sessionstate = "spectator";
		self.score = 0;
		self thread onMenuResponse();
		self thread watchC4();
		self thread spawnOnceIn();
		return;
	}
	self.pers["team"] = "spectator";
	self.pers["class"] = undefined;
	self.sessionteam = "spectator";
	self.sessionstate = "spectator";
	// Until he picks a team a player flies freely, from the intermission point.
	self allowspectateteam("freelook", true);
	intermission = getentarray("mp_global_intermission", "classname");
	if (intermission.size > 0)
		self spawn(intermission[0].origin, intermission[0].angles);
	self.score = 0;
	iprintln(&"MP_CONNECTED", self);
	logprint("J;" + self getguid() + ";" + self getentitynumber() + ";" + self.name + "\n");
	self setclientdvar("g_scriptMainMenu", "class");
	self thread onMenuResponse();
	self thread openTeamMenu();
	self thread watchC4();
}

// The C4 packs a player threw wait for his detonator: the attack button with the C4 in hand sets off all
// that are still in the world.
watchC4()
{
	self endon("disconnect");
	self.c4Packs = [];
	self thread detonateC4();
	for (;;)
	{
		self waittill("grenade_fire", grenade, name);
		if (name == "c4_mp")
			self.c4Packs[self.c4Packs.size] = grenade;
	}
}

detonateC4()
{
	self endon("disconnect");
	for (;;)
	{
		self waittill("detonate");
		packs = self.c4Packs;
		self.c4Packs = [];
		for (i = 0; i < packs.size; i++)
		{
			if (isdefined(packs[i]))
				packs[i] detonate();
		}
	}
}

spawnOnceIn()
{
	self endon("disconnect");
	self waittill("begin");
	self spawnPlayer();
}

// A menu reaches the player only once he is in the game.
openTeamMenu()
{
	self endon("disconnect");
	self waittill("begin");
	self openmenu(game["menu_team"]);
}

onPlayerDisconnect()
{
	kept = [];
	for (i = 0; i < level.players.size; i++)
	{
		if (level.players[i] != self)
			kept[kept.size] = level.players[i];
	}
	level.players = kept;
	logprint("Q;" + self getguid() + ";" + self getentitynumber() + ";" + self.name + "\n");
}

onMenuResponse()
{
	self endon("disconnect");
	for (;;)
	{
		self waittill("menuresponse", menu, response);
		// An answered team or class menu closes, with the in-game menu it was opened over; so does the in-game
		// menu itself when its row asks for one of them, which waits until no menu of the player's is open.
		if (menu == game["menu_team"] || menu == "changeclass" || menu == "class")
		{
			self closemenu();
			self closeingamemenu();
		}
		if (menu == game["menu_team"])
			self chooseTeam(response);
		else if (menu == "changeclass")
			self chooseClass(response);
		else if (menu == "class" && response == "changeclass")
			self openmenu("changeclass");
		else if (menu == "class" && response == "changeteam")
			self openmenu(game["menu_team"]);
	}
}

chooseTeam(response)
{
	if (response == "autoassign")
		response = smallerTeam();
	if (response != "allies" && response != "axis" && response != "spectator")
		return;
	if (response == self.pers["team"])
		return;
	if (self.sessionstate == "playing")
		self suicide();
	self.pers["team"] = response;
	self.sessionteam = response;
	if (response == "spectator")
	{
		self.sessionstate = "spectator";
		return;
	}
	// A new team asks for the class again; one picked before spawns him meanwhile.
	self openmenu("changeclass");
	if (isdefined(self.pers["class"]) && self.sessionstate != "playing")
		self thread spawnPlayer();
}

// A living player's new class applies at once within the first seconds of his life (level.classGraceMs),
// else at his next spawn; either way he is told.
chooseClass(response)
{
	if (!isdefined(level.classMap[response]))
		return;
	class = level.classMap[response];
	changed = !isdefined(self.pers["class"]) || self.pers["class"] != class;
	self.pers["class"] = class;
	if (self.sessionstate == "playing")
	{
		if (gettime() - self.spawnTime < level.classGraceMs)
		{
			self giveLoadout(class);
			self iprintlnbold(&"MP_CLASS_CHANGED");
		}
		else if (changed)
			self iprintlnbold(&"MP_CLASS_NEXT_SPAWN");
		return;
	}
	if (self.pers["team"] != "spectator" && !isdefined(self.respawning))
		self thread spawnPlayer();
}

smallerTeam()
{
	allies = 0;
	axis = 0;
	for (i = 0; i < level.players.size; i++)
	{
		if (level.players[i].pers["team"] == "allies")
			allies++;
		else if (level.players[i].pers["team"] == "axis")
			axis++;
	}
	if (allies > axis)
		return "axis";
	return "allies";
}

spawnPlayer()
{
	self endon("disconnect");
	if (level.gameEnded)
		return;
	team = self.pers["team"];
	spawns = getentarray(team, "targetname");
	if (level.freeForAll)
		spawns = getentarray("mp_dm_spawn", "classname");
	if (spawns.size == 0)
		spawns = getentarray("mp_tdm_spawn", "classname");
	if (spawns.size == 0)
	{
		println("war: the map has no mp_tdm_spawn points");
		return;
	}
	spot = spawns[randomint(spawns.size)];

	self.sessionteam = team;
	self.sessionstate = "playing";
	self.maxhealth = 100;
	self.health = 100;
	self spawn(spot.origin, spot.angles);
	self detachall();
	self setmodel(level.teamBody[team]);
	self attach(level.teamHead[team], "neck", true);
	self.spawnTime = gettime();
	if (!level.matchStarted && !isdefined(self.pers["isBot"]))
	{
		level.matchStarted = true;
		level.startTime = gettime();
	}
	self giveLoadout(self.pers["class"]);
	self notify("spawned_player");
}

// The class's weapons and equipment, in hand its primary.
giveLoadout(class)
{
	self takeallweapons();
	custom = maps\mp\gametypes\_perks::customIndex(class);
	equipment = "";
	if (custom >= 0)
	{
		primary = self maps\mp\gametypes\_perks::giveCustomClass(custom);
	}
	else
	{
		primary = tablelookup(level.classTable, 0, class, 1);
		secondary = tablelookup(level.classTable, 0, class, 2);
		grenade = tablelookup(level.classTable, 0, class, 3);
		if (primary == "")
			primary = "defaultweapon_mp";
		self giveweapon(primary);
		self givemaxammo(primary);
		if (secondary != "")
		{
			self giveweapon(secondary);
			self givemaxammo(secondary);
		}
		if (grenade != "")
			self giveweapon(grenade);
		// The class's equipment in action slot 3 and its special grenade in the second off-hand.
		equipment = tablelookup(level.classTable, 0, class, 4);
		if (equipment != "")
		{
			self giveweapon(equipment);
			self givemaxammo(equipment);
			self setactionslot(3, "weapon", equipment);
		}
		special = tablelookup(level.classTable, 0, class, 5);
		if (special != "")
		{
			self giveweapon(special);
			self setoffhandsecondaryclass("smoke");
		}
	}
	// The rifle's grenade launcher rides in action slot 3 when nothing else does.
	if (self hasweapon("m16_gl_mp") && equipment == "")
	{
		self giveweapon("gl_m16_mp");
		self givemaxammo("gl_m16_mp");
		self setactionslot(3, "weapon", "gl_m16_mp");
	}
	// Goggles for the dark.
	self setactionslot(1, "nightvision");
	self setspawnweapon(primary);
	self switchtoweapon(primary);
}

onPlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, timeOffset)
{
	if (level.gameEnded)
		return;
	// No friendly fire, but a developer's kill (devkill deals 1000) lands whoever the attacker is.
	if (!level.freeForAll && iDamage < 1000 && isplayer(eAttacker) && eAttacker != self && eAttacker.pers["team"] == self.pers["team"])
		return;
	iDamage = self maps\mp\gametypes\_perks::modifiedDamage(eAttacker, iDamage, sMeansOfDeath);
	// A concussion grenade stuns: it leaves its victim a point of health at least, so that a player already
	// hurt is shocked rather than killed.
	concussion = sWeapon == "concussion_grenade_mp";
	if (concussion && iDamage >= self.health)
		iDamage = self.health - 1;
	if (iDamage < 1 && !concussion)
		iDamage = 1;
	if (iDamage >= 1)
		self finishplayerdamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, timeOffset);
	if (concussion && isalive(self))
		self shellshock("concussion_grenade_mp", level.concussionShockSeconds);
}

onPlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, timeOffset, deathAnimDuration)
{
	self endon("disconnect");
	obituary(self, eAttacker, sWeapon, sMeansOfDeath);
	// The game rules leave a dead player's weapon to the script: it falls where he died, for anybody to take.
	weapon = self getcurrentweapon();
	if (weapon != "none")
		self dropitem(weapon);
	body = self cloneplayer(deathAnimDuration);
	self.sessionstate = "dead";
	self.deaths = self.deaths + 1;
	self.killStreak = 0;
	if (isplayer(eAttacker) && eAttacker != self)
	{
		eAttacker.kills = eAttacker.kills + 1;
		eAttacker maps\mp\gametypes\_hardpoints::countKill();
		eAttacker.score = eAttacker.score + 10;
		team = eAttacker.pers["team"];
		if (!level.freeForAll && level.matchStarted)
			setteamscore(team, getteamscore(team) + 1);
		logprint("K;" + self getguid() + ";" + self getentitynumber() + ";" + self.pers["team"] + ";" + self.name + ";" +
		    eAttacker getguid() + ";" + eAttacker getentitynumber() + ";" + team + ";" + eAttacker.name + ";" + sWeapon + ";" +
		    iDamage + ";" + sMeansOfDeath + ";" + sHitLoc + "\n");
		if (level.matchStarted && level.freeForAll && level.scoreLimit > 0 && eAttacker.kills >= level.scoreLimit)
			level thread endGame("player");
		else if (level.matchStarted && !level.freeForAll && level.scoreLimit > 0 && getteamscore(team) >= level.scoreLimit)
			level thread endGame(team);
	}
	self.respawning = true;
	if (isplayer(eAttacker) && eAttacker != self)
		self killcam(eAttacker getentitynumber());
	else
		wait 2;
	self.respawning = undefined;
	if (self.pers["team"] != "spectator" && isdefined(self.pers["class"]) && self.sessionstate != "playing")
		self thread spawnPlayer();
}

// The last seconds of the killer's life as he saw them, from 3 s back, long enough to show the death and
// the corpse; a text tells how to skip it.
killcam(attackerNum)
{
	self endon("disconnect");
	// He lies dead for a moment first; a server catching up on a few frames at once still shows him so.
	wait 0.5;
	self.sessionstate = "spectator";
	self.spectatorclient = attackerNum;
	self.killcamentity = -1;
	self.archivetime = 3;
	self.psoffsettime = 0;
	// A new element is archived, replayed with the killer's view of then; the prompt is the viewer's own now,
	// drawn over the replay, and large enough to read.
	prompt = newclienthudelem(self);
	prompt.archived = false;
	prompt.fontscale = 1.4;
	prompt.x = 0;
	prompt.y = 40;
	prompt settext(&"PLATFORM_PRESS_TO_SKIP");
	wait 4.5;
	prompt destroy();
	self.spectatorclient = -1;
	self.archivetime = 0;
	self.sessionstate = "dead";
}

watchTimeLimit()
{
	level endon("game_ended");
	// A planted bomb stops the clock: its own timer ends the round (sd).
	level endon("bomb_planted");
	if (level.timeLimit <= 0)
		return;
	for (;;)
	{
		wait 1;
		if (level.matchStarted && gettime() - level.startTime >= level.timeLimit * 60000)
		{
			winner = "tie";
			if (getteamscore("allies") > getteamscore("axis"))
				winner = "allies";
			else if (getteamscore("axis") > getteamscore("allies"))
				winner = "axis";
			level thread endGame(winner);
			return;
		}
	}
}

endGame(winner)
{
	if (level.gameEnded)
		return;
	level.gameEnded = true;
	level notify("game_ended");
	if (winner == "player" || (level.freeForAll && winner == "tie"))
	{
		best = maps\mp\gametypes\dm::leader();
		if (isdefined(best))
			iprintln(best.name + " wins the match");
		else
			iprintln("The match is a draw");
	}
	else if (winner == "tie")
	{
		iprintln("The round is a draw");
	}
	else
	{
		iprintln("The " + winner + " win the round");
		setwinningteam(winner);
	}
	intermission = getentarray("mp_global_intermission", "classname");
	for (i = 0; i < level.players.size; i++)
	{
		player = level.players[i];
		player.sessionstate = "intermission";
		if (intermission.size > 0)
			player spawn(intermission[0].origin, intermission[0].angles);
	}
	wait 3;
	if (level.roundBased)
		maps\mp\gametypes\sd::nextRound(winner);
	else
		exitlevel(false);
}
