// Killstreak rewards. Three kills without dying earn the UAV; the airstrike and the helicopter come only
// from giveHardpointItem (the developer's devhardpoint hands any of them out). A reward goes into action
// slot 4 as a weapon; selecting it, as the slot's key does, calls it in, and every call-in is logged as
// "hardpoint: " and the reward's name (the airstrike's with the point it falls on). A player picks where his
// airstrike falls on the map; a bot's falls on the nearest enemy; a plane flies over the point. A reward kept through a death is given
// back at the next spawn. The helicopter flies a circuit over the map and fires at the
// nearest player of the other team until it is shot down.
init()
{
	level.hardpointItems = [];
	level.hardpointItems["radar_mp"] = 3;
	level.hardpointItems["airstrike_mp"] = 5;
	level.hardpointItems["helicopter_mp"] = 7;
	precacheitem("radar_mp");
	precacheitem("airstrike_mp");
	precacheitem("helicopter_mp");
	precacheitem("heli_gun_mp");
	precachemodel("vehicle_test_heli");
	precachemodel("vehicle_mig29_desert");
	precacheshader("map_artillery_selector");
}

// A kill by self: the UAV at the third in a row.
countKill()
{
	if (!isdefined(self.killStreak))
		self.killStreak = 0;
	self.killStreak = self.killStreak + 1;
	if (self.killStreak == level.hardpointItems["radar_mp"])
		self giveHardpointItem("radar_mp");
}

giveHardpointItem(hardpointType)
{
	if (!isdefined(level.hardpointItems) || !isdefined(level.hardpointItems[hardpointType]))
		return false;
	// One reward at a time: a newer one takes the slot.
	self notify("hardpoint_replaced");
	self.hardpointItem = hardpointType;
	self thread callIn(hardpointType);
	return true;
}

// Waits until the reward is selected, then calls it in. A player selects it with his slot key; bots have
// no key of their own: they select it as soon as they can, the way a player presses the key.
callIn(hardpointType)
{
	self endon("disconnect");
	self endon("hardpoint_replaced");
	isBot = isdefined(self.pers["isBot"]);
	for (;;)
	{
		if (self.sessionstate == "playing")
		{
			if (!self hasweapon(hardpointType))
			{
				self giveweapon(hardpointType);
				self setactionslot(4, "weapon", hardpointType);
			}
			if (self getcurrentweapon() == hardpointType)
				break;
			if (isBot)
				self switchtoweapon(hardpointType);
		}
		wait 0.25;
	}
	self.hardpointItem = undefined;
	self takeweapon(hardpointType);
	self setactionslot(4, "");
	if (hardpointType == "airstrike_mp")
	{
		if (isBot)
			point = self strikePoint();
		else
			point = self chooseStrikePoint();
		self thread bomber(point);
		logstring("hardpoint: airstrike_mp at " + point[0] + " " + point[1] + " " + point[2]);
	}
	else
	{
		logstring("hardpoint: " + hardpointType);
		if (hardpointType == "helicopter_mp")
			self thread helicopter();
	}
	primary = self primaryWeapon();
	if (primary != "none")
		self switchtoweapon(primary);
}

// The point a player picks on the map for his airstrike.
chooseStrikePoint()
{
	// The HUD shows the pick's marker while the dvar is 1: set after the pick is up, it never reaches the
	// client ahead of it.
	self beginlocationselection("map_artillery_selector", 800);
	self setclientdvar("ui_selecting_location", "1");
	self waittill("confirm_location", point);
	self endlocationselection();
	self setclientdvar("ui_selecting_location", "0");
	return point;
}

// Where the airstrike falls: on the nearest player of the other team, or where its caller stands.
strikePoint()
{
	point = self.origin;
	best = -1;
	for (i = 0; i < level.players.size; i++)
	{
		other = level.players[i];
		if (other.sessionstate != "playing" || other.pers["team"] == self.pers["team"])
			continue;
		d = distance(self.origin, other.origin);
		if (best < 0 || d < best)
		{
			best = d;
			point = other.origin;
		}
	}
	return point;
}

// The strike's plane: it crosses the map high over the point in five seconds, on every player's minimap
// (the caller's own mark, his team's colour), and is gone.
bomber(point)
{
	start = (point[0] - 2000, point[1], point[2] + 900);
	plane = spawnplane(self, "script_model", start);
	plane setmodel("vehicle_mig29_desert");
	plane moveto((point[0] + 2000, point[1], point[2] + 900), 5);
	wait 5;
	plane delete();
}

primaryWeapon()
{
	weapons = self getweaponslist();
	for (i = 0; i < weapons.size; i++)
	{
		if (!isdefined(level.hardpointItems[weapons[i]]))
			return weapons[i];
	}
	return "none";
}

// The circuit the helicopter flies, high over the walls where every player can see it.
heliPath()
{
	path = [];
	path[0] = (-700, -300, 420);
	path[1] = (700, -300, 420);
	path[2] = (700, 300, 420);
	path[3] = (-700, 300, 420);
	return path;
}

helicopter()
{
	path = heliPath();
	heli = spawnhelicopter(self, path[0], (0, 0, 0), "test_heli_mp", "vehicle_test_heli");
	heli.owner = self;
	heli.team = self.pers["team"];
	if (heli.team == "axis" || heli.team == "allies")
		heli setvehicleteam(heli.team);
	heli.maxhealth = getdvarint("scr_heli_maxhealth");
	if (heli.maxhealth <= 0)
		heli.maxhealth = 1100;
	heli.armor = getdvarint("scr_heli_armor");
	heli.damageTaken = 0;
	heli setspeed(40, 20, 20);
	heli thread heliFly(path);
	heli thread heliAttack();
	heli thread heliDamage();
}

heliFly(path)
{
	self endon("crashing");
	i = 1;
	for (;;)
	{
		self setvehgoalpos(path[i], false);
		self waittill("goal");
		i = (i + 1) % path.size;
	}
}

// The nearest living player of another team than the owner's, or undefined.
heliTarget()
{
	best = undefined;
	bestDistance = -1;
	for (i = 0; i < level.players.size; i++)
	{
		player = level.players[i];
		if (player.sessionstate != "playing" || player == self.owner)
			continue;
		if ((self.team == "axis" || self.team == "allies") && player.pers["team"] == self.team)
			continue;
		d = distance(self.origin, player.origin);
		if (bestDistance < 0 || d < bestDistance)
		{
			bestDistance = d;
			best = player;
		}
	}
	return best;
}

heliAttack()
{
	self endon("crashing");
	for (;;)
	{
		target = self heliTarget();
		if (isdefined(target))
		{
			self setturrettargetent(target, (0, 0, 40));
			self fireweapon();
		}
		wait 0.5;
	}
}

// Armour takes its share off every hit; what is left counts against the helicopter's health, and once that
// is spent it comes down.
heliDamage()
{
	for (;;)
	{
		self waittill("damage", amount, attacker);
		if (isdefined(attacker) && isdefined(self.owner) && attacker == self.owner)
			continue;
		amount = amount - self.armor;
		if (amount <= 0)
			continue;
		self.damageTaken = self.damageTaken + amount;
		if (self.damageTaken >= self.maxhealth)
			break;
	}
	self notify("crashing");
	self clearturrettarget();
	self setdamagestage(0);
	logstring("helicopter down");
	wait 2;
	self freehelicopter();
	self delete();
}
