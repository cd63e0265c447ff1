Log("plain ASCII");
