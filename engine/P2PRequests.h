// The engine requests: each formats its request text, sends it with P2PSendRequest, parses the
// reply and applies its reply rule. All return the engine's result (0 = success), or -1 when the
// request could not be made, was refused or its reply was malformed; P2PQuit returns the
// exchange's own result. They may be called on any thread.
//
// Texts from the host travel as they stand ('=' included) but a value that holds '&' or a
// control character is refused (-1, no connection): it would add pairs to the request or cut it.
// A missing (null) text travels as "(null)".
#pragma once

#include <windows.h>

// The engine's status record of one channel. Written only by the engine worker thread.
struct P2PChannelStatus {
    INT32 result;
    INT32 value6;
    UINT32 speed;       // >> 10 = the download speed the control shows
    INT32 value3;
    UINT64 value4;
    UINT64 value5;
};

int P2PInitV3(const char* initUrl, int serverPort, const char* user, const char* password,
              const char* key, const char* cachePath, int httpPort, int delay, const char* appId,
              const char* upgradeServer);
// Sends the stored init text again; -1 without a connection when nothing is stored.
int P2PReinit();
// channelHandle receives the engine's handle (written atomically, 64 bits) whenever the reply
// has more than three pairs; read it with an atomic 64-bit read on other threads.
int P2PAddV2(const char* channelId, int limitUp, int limitDown, UINT64* channelHandle);
int P2PRemove(UINT64 channel);
int P2PPause(UINT64 channel);
int P2PResume(UINT64 channel);
int P2PStatus(UINT64 channel, P2PChannelStatus* status);
int P2PQuit();

// The stored init text (empty when none); for the tests and the control's diagnostics only.
bool P2PHasStoredInitRequest();

// Reply readers of the requests: reply is the zero-terminated reply text (changed in place),
// r the exchange's result.
int P2PReadInitReply(char* reply, int r);
int P2PReadAddReply(char* reply, int r, UINT64* channelHandle);
int P2PReadRemoveReply(char* reply, int r);
int P2PReadPauseReply(char* reply, int r);
int P2PReadStatusReply(char* reply, int r, UINT64 channel, P2PChannelStatus* status);

// Number readers of the replies: false when the text holds no number (or it does not fit).
// Blanks, an optional sign and decimal digits up to the first other character.
bool P2PReadInt(const char* text, int* value);
// Unsigned 64-bit decimal; a negative number wraps with its sign ("-5" gives 2^64 - 5).
bool P2PReadUInt64(const char* text, UINT64* value);
