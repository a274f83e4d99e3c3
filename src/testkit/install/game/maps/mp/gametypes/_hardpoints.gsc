// No hardpoint rewards in this game type.
giveHardpointItem(hardpointType)
{
	return false;
}
