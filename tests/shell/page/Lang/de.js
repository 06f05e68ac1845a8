window.LANG = "de";
