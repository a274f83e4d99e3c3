// The callbacks the server calls; each hands over to team deathmatch, which every game type here builds on,
// and Domination adds its own to the start and the joins, Search and Destroy, Sabotage and king of the hill
// their objectives to the start, Search and Destroy its objective texts to the joins.
CodeCallback_StartGameType()
{
	maps\mp\gametypes\war::startGameType();
	maps\mp\_compass::setupMiniMap();
	if (getdvar("g_gametype") == "dom")
		maps\mp\gametypes\dom::startGameType();
	if (getdvar("g_gametype") == "sd")
		maps\mp\gametypes\sd::startGameType();
	if (getdvar("g_gametype") == "sab")
		maps\mp\gametypes\sab::startGameType();
	if (getdvar("g_gametype") == "koth")
		maps\mp\gametypes\koth::startGameType();
}

CodeCallback_PlayerConnect()
{
	self maps\mp\gametypes\war::onPlayerConnect();
	if (getdvar("g_gametype") == "dom")
		self maps\mp\gametypes\dom::onPlayerConnect();
	if (getdvar("g_gametype") == "sd")
		self maps\mp\gametypes\sd::onPlayerConnect();
}

CodeCallback_PlayerDisconnect()
{
	// The engine tells a leaving player's threads only of a menu response; the threads that end on
	// "disconnect" (a hardpoint waiting to be called in, a respawn) end here, before his slot is freed.
	self notify("disconnect");
	self maps\mp\gametypes\war::onPlayerDisconnect();
}

CodeCallback_PlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, timeOffset)
{
	self maps\mp\gametypes\war::onPlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, timeOffset);
}

CodeCallback_PlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, timeOffset, deathAnimDuration)
{
	self maps\mp\gametypes\war::onPlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, timeOffset, deathAnimDuration);
}

CodeCallback_PlayerLastStand(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, timeOffset, deathAnimDuration)
{
	self thread maps\mp\gametypes\_perks::onPlayerLastStand(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon);
}
