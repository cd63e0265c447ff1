var s = "é中😀";
