// The compass's map: the picture compass_map_<map> stretched between the map's two minimap_corner points.
// Our maps keep north along +x (a north yaw of 0), so the map's upper left is the corner of most x and most
// y, its lower right the corner of least x and least y.
setupMiniMap()
{
	corners = getentarray("minimap_corner", "targetname");
	if (corners.size != 2)
		return;
	a = corners[0].origin;
	b = corners[1].origin;
	north = a[0];
	south = b[0];
	if (b[0] > a[0])
	{
		north = b[0];
		south = a[0];
	}
	west = a[1];
	east = b[1];
	if (b[1] > a[1])
	{
		west = b[1];
		east = a[1];
	}
	setminimap("compass_map_" + getdvar("mapname"), north, west, south, east);
}
