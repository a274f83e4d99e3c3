// What a map's createfx file builds its placed effects with. The client reads those files' text and plays
// the effects itself; a level that runs one only gathers the entries in level.createFXent.
createOneshotEffect(fxid)
{
	ent = maps\mp\_createfx::createEffect("oneshotfx");
	ent.v["fxid"] = fxid;
	return ent;
}
