// Custom classes and their perks. A player's profile carries five custom classes as stats (class e from
// 200 + 10e: in use, primary, -, secondary, -, perks 1 to 3, special grenade); their numbers are the rows of
// mp/statstable.csv, its column 4 naming weapons and column 6 perks. The perks that change numbers do so
// here: grenade counts, ammunition, damage taken and dealt, and the Last Stand that follows a lethal hit.
// The grenade-count perks are no perks of the player state: the class alone gives their grenades.
init()
{
	level.statsTable = "mp/statstable.csv";
	level.nullPerk = 190;
	level.lastStandPistol = "beretta_mp";
	level.lastStandMs = 10000;
	for (i = 1; i <= 5; i++)
		level.classMap["custom" + i] = "CLASS_CUSTOM" + i;
	weapons = [];
	weapons[0] = "p90_mp";
	weapons[1] = "beretta_mp";
	weapons[2] = "flash_grenade_mp";
	weapons[3] = "ak47_mp";
	weapons[4] = "mp5_mp";
	for (i = 0; i < weapons.size; i++)
		precacheitem(weapons[i]);
}

// The class slot of a custom class (0 to 4), or -1 for any other class.
customIndex(class)
{
	for (i = 1; i <= 5; i++)
	{
		if (class == "CLASS_CUSTOM" + i)
			return i - 1;
	}
	return -1;
}

statName(stat, column)
{
	return tablelookup(level.statsTable, 0, "" + stat, column);
}

weaponOfStat(stat)
{
	name = statName(stat, 4);
	if (name == "")
		return "";
	return name + "_mp";
}

perkOfStat(stat)
{
	if (stat == level.nullPerk)
		return "specialty_null";
	name = statName(stat, 6);
	if (name == "")
		return "specialty_null";
	return name;
}

// The loadout and perks of custom class e from the player's stats; the weapon to spawn with.
giveCustomClass(e)
{
	base = 200 + 10 * e;
	primary = weaponOfStat(self getstat(base + 1));
	secondary = weaponOfStat(self getstat(base + 3));
	special = weaponOfStat(self getstat(base + 8));
	self clearperks();
	frags = 1;
	specials = 1;
	for (i = 5; i <= 7; i++)
	{
		perk = perkOfStat(self getstat(base + i));
		if (perk == "specialty_fraggrenade")
			frags = 3;
		else if (perk == "specialty_specialgrenade")
			specials = 3;
		else if (perk != "specialty_null")
			self setperk(perk);
	}
	if (primary == "")
		primary = "defaultweapon_mp";
	// The start ammunition, a magazine of it loaded.
	self giveweapon(primary);
	self setweaponammoclip(primary, weaponclipsize(primary));
	self setweaponammostock(primary, weaponstartammo(primary) - weaponclipsize(primary));
	if (self hasperk("specialty_extraammo"))
		self givemaxammo(primary);
	if (secondary != "")
	{
		self giveweapon(secondary);
		self givestartammo(secondary);
	}
	self giveweapon("frag_grenade_mp");
	self setweaponammoclip("frag_grenade_mp", frags);
	if (special != "")
	{
		self giveweapon(special);
		self setweaponammoclip(special, specials);
	}
	return primary;
}

// The damage a hit deals after the victim's and the attacker's perks.
modifiedDamage(eAttacker, iDamage, sMeansOfDeath)
{
	bullet = sMeansOfDeath == "MOD_RIFLE_BULLET" || sMeansOfDeath == "MOD_PISTOL_BULLET" || sMeansOfDeath == "MOD_HEAD_SHOT";
	explosive = sMeansOfDeath == "MOD_GRENADE" || sMeansOfDeath == "MOD_GRENADE_SPLASH" || sMeansOfDeath == "MOD_PROJECTILE" ||
	    sMeansOfDeath == "MOD_PROJECTILE_SPLASH" || sMeansOfDeath == "MOD_EXPLOSIVE";
	if (isplayer(eAttacker) && eAttacker != self)
	{
		if (bullet && eAttacker hasperk("specialty_bulletdamage"))
			iDamage = int(iDamage * 1.4);
		else if (explosive && eAttacker hasperk("specialty_explosivedamage"))
			iDamage = int(iDamage * 1.25);
	}
	if (bullet && self hasperk("specialty_armorvest"))
		iDamage = int(iDamage * 0.75);
	return iDamage;
}

// A lethal hit on a player with Last Stand: down with the pistol alone at 1 health until he bleeds out, the
// kill going to the one who put him down; an explosion kills at once.
onPlayerLastStand(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon)
{
	self endon("disconnect");
	self endon("death");
	if (sMeansOfDeath == "MOD_GRENADE" || sMeansOfDeath == "MOD_GRENADE_SPLASH" || sMeansOfDeath == "MOD_PROJECTILE" ||
	    sMeansOfDeath == "MOD_PROJECTILE_SPLASH" || sMeansOfDeath == "MOD_EXPLOSIVE")
	{
		self suicide();
		return;
	}
	// Up at once, so that he moves as one down rather than dead; the pistol comes out a frame later.
	self.health = 1;
	wait 0.05;
	self takeallweapons();
	self giveweapon(level.lastStandPistol);
	self givestartammo(level.lastStandPistol);
	self setspawnweapon(level.lastStandPistol);
	self switchtoweapon(level.lastStandPistol);
	self thread holdLastStandHealth();
	wait level.lastStandMs / 1000 - 0.05;
	if (!isdefined(eAttacker) || !isplayer(eAttacker))
		eAttacker = self;
	self finishplayerdamage(eAttacker, eAttacker, self.health + 1000, 0, sMeansOfDeath, sWeapon, self.origin, (0, 0, 1), "none", 0);
}

// The overlay: whatever heals him, a player in Last Stand stays at 1 health.
holdLastStandHealth()
{
	self endon("disconnect");
	self endon("death");
	for (;;)
	{
		wait 0.05;
		if (self.health > 1)
			self.health = 1;
	}
}
