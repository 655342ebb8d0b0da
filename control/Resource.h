// Resource numbers of KVX.ocx.
#pragma once

#define IDS_KVX 1
#define IDS_KVX_PPG 2
#define IDS_KVX_PPG_CAPTION 200

#define IDB_TOOLBOX 1
#define IDB_BACKGROUND 246
#define IDI_PLAYER 240
#define IDR_PLAYER_MENU 241
#define IDD_PROPPAGE 200
// Templates that no window is made from.
#define IDD_SPARE_DIALOG 201
#define IDD_PICTURE_DIALOG 244

#define ID_MODE_DEFAULT 32770
#define ID_MODE_STRETCH 32771
