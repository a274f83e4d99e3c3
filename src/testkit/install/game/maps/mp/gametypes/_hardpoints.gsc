// Killstreak rewards. Three kills without dying earn the UAV; the airstrike and the helicopter come only
// from giveHardpointItem (the developer's devhardpoint hands any of them out). A reward goes into action
// slot 4 as a weapon; selecting it, as the slot's key does, calls it in, and every call-in is logged as
// "hardpoint: " and the reward's name (the airstrike's with the point it falls on). A reward kept through a
// death is given back at the next spawn. The install has no helicopter to fly: its call-in is the log line
// alone.
init()
{
	level.hardpointItems = [];
	level.hardpointItems["radar_mp"] = 3;
	level.hardpointItems["airstrike_mp"] = 5;
	level.hardpointItems["helicopter_mp"] = 7;
	precacheitem("radar_mp");
	precacheitem("airstrike_mp");
	precacheitem("helicopter_mp");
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

// Waits until the reward is selected, then calls it in. Bots have no slot key of their own: they select it
// as soon as they can, the way a player presses the key.
callIn(hardpointType)
{
	self endon("disconnect");
	self endon("hardpoint_replaced");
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
			self switchtoweapon(hardpointType);
		}
		wait 0.25;
	}
	self.hardpointItem = undefined;
	self takeweapon(hardpointType);
	self setactionslot(4, "");
	if (hardpointType == "airstrike_mp")
	{
		point = self strikePoint();
		logstring("hardpoint: airstrike_mp at " + point[0] + " " + point[1] + " " + point[2]);
	}
	else
	{
		logstring("hardpoint: " + hardpointType);
	}
	primary = self primaryWeapon();
	if (primary != "none")
		self switchtoweapon(primary);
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
