// Search and Destroy as far as a vote needs it: a game type of that name, played on team deathmatch's rules.
main()
{
	maps\mp\gametypes\war::main();
}
