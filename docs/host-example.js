// A host without a window: JScript under the script host (cscript //nologo host-example.js).
// The streaming engine (mox_release.exe with its mox.conf) lies beside the host program, here
// cscript.exe, and is already running: a script cannot wait for the one the control starts.
var player = new ActiveXObject("KVX.KVXCtrl.1");

// The engine's init request: 0 when the engine took it, -1 when it could not be reached.
var init = player.InitPlayer("address_server_ip=tv.example.com&server_port=8800&username=demo" +
                             "&userpwd=secret&cache_path=C:/kvx-cache&delay_percent=30&key=K1&appid=demo");

// Kept for the next play; the volume comes back clamped to 0..100.
var volume = player.MediaPutVolume(140);
player.MediaMute(false);
player.MediaPutUrl("1001", "Channel one");

// Playing needs the control's window, which only a container gives it: here nothing starts.
player.MediaPlay();
var playing = player.MediaGetPlaying();

// Asks the engine to end: the length of its reply less one, -1 without a reply.
var quit = player.ServiceQuit();

WScript.Echo("init " + init + ", volume " + volume + ", playing " + playing + ", quit " + quit);
WScript.Quit(init == 0 && volume == 100 && playing == 0 && quit > 0 ? 0 : 1);
