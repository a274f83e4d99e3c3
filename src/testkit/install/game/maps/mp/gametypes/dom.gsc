// Domination on team deathmatch's rules: three flags as objectives at the first team spawns, each with its
// compass icon, a flag text and icon on every player's HUD, the waypoint text turned on for each client and
// a line to everyone when a player joins.
main()
{
	maps\mp\gametypes\war::main();
	precacheshader("compass_waypoint_captureneutral");
	precacheshader("hud_flag_neutral");
	precachestring(&"MP_DOM_FLAG");
}

startGameType()
{
	spawns = getentarray("mp_tdm_spawn", "classname");
	count = 3;
	if (spawns.size < count)
		count = spawns.size;
	for (i = 0; i < count; i++)
		objective_add(i, "active", spawns[i].origin, "compass_waypoint_captureneutral");
}

onPlayerConnect()
{
	self thread greet();
	self thread flagHud();
}

// Dvars and prints reach a client only once he is in the game.
greet()
{
	self endon("disconnect");
	self waittill("begin");
	self setclientdvar("ui_3dwaypointtext", "1");
	iprintln(self.name + " joined the game");
}

flagHud()
{
	self endon("disconnect");
	self waittill("spawned_player");
	label = newclienthudelem(self);
	label.x = 8;
	label.y = 100;
	label settext(&"MP_DOM_FLAG");
	icon = newclienthudelem(self);
	icon.x = 8;
	icon.y = 120;
	icon setshader("hud_flag_neutral", 16, 16);
}
