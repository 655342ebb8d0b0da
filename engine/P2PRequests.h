// The engine requests: each formats its request text, sends it with P2PSendRequest, parses the
// reply and applies its reply rule. All return the engine's result (0 = success), or -1 when the
// request could not be made, was refused or its reply was malformed; P2PQuit returns the
// exchange's own result. They may be called on any thread.
//
// Texts from the host travel as they stand ('=' included) but a value that holds '&' or a
// control character is refused (-1, no connection): it would add pairs to the request or cut it.
// A missing (null) text travels as "(null)".
#pragma once

#include "engine/P2PRecords.h"
#include "engine/P2PTransport.h"

#include <windows.h>

// Sends one request and returns reply bytes - 1, or -1 for any failure. Obtains the terminal
// (creating it) unless the calling thread was marked by P2PCreateNoTerminalOnThisThread, where a
// missing terminal gives -1.
int P2PSendRequest(const char* text, int length, char reply[P2P_REPLY_BUFFER]);
// Marks the calling thread: its requests never create the terminal. The engine worker marks
// itself, so that a command still queued when the terminal was deleted does not start the
// engine again.
void P2PCreateNoTerminalOnThisThread();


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

// The older init request; its reply is read as the init reply's, and nothing is stored.
int P2PInit(const char* serverAddress, int serverPort, const char* user, const char* password,
            const char* key, const char* cachePath, int httpPort, int delay);
void P2PUninit();
// capacity: in bytes, the room of records; when the items do not fit, the needed capacity is
// returned and nothing is read; otherwise 0 and capacity becomes the items' size.
int P2PDetail(UINT64 channel, P2PChannelDetail* records, UINT32* capacity);
// 0, or -1; first and second are written only when the reply holds both numbers.
int P2PBuffer(UINT64 channel, UINT64* first, UINT64* second);
// 0, or -1; results are written only when the reply holds all four numbers.
int P2PGlobal(UINT64 results[4]);
// As P2PDetail, for the running channels.
int P2PFetchRC(P2PRunningChannel* records, UINT32* capacity);
// text1 and text3 receive values 1 and 3 (a text that does not fit its room gives -1), number2
// and number4 values 2 and 4. Nothing is written unless the result is 0.
int P2PAddr(const char* server, int port, char* text1, size_t text1Size, char* text3, size_t text3Size,
            int* number2, int* number4);
// Fetches the running channels into the terminal's list and removes each; the fetch's result.
int P2PRemoveAllRunning();

// The stored init text (empty when none); for the tests and the control's diagnostics only.
bool P2PHasStoredInitRequest();

// Reply readers of the requests: reply is the zero-terminated reply text (changed in place),
// r the exchange's result.
int P2PReadInitReply(char* reply, int r);
int P2PReadAddReply(char* reply, int r, UINT64* channelHandle);
int P2PReadRemoveReply(char* reply, int r);
int P2PReadPauseReply(char* reply, int r);
int P2PReadStatusReply(char* reply, int r, UINT64 channel, P2PChannelStatus* status);
int P2PReadDetailReply(char* reply, int r, UINT64 channel, P2PChannelDetail* records, UINT32* capacity);
int P2PReadBufferReply(char* reply, int r, UINT64 channel, UINT64* first, UINT64* second);
int P2PReadGlobalReply(char* reply, int r, UINT64 results[4]);
int P2PReadFetchRCReply(char* reply, int r, P2PRunningChannel* records, UINT32* capacity);
int P2PReadAddrReply(char* reply, int r, char* text1, size_t text1Size, char* text3, size_t text3Size,
                     int* number2, int* number4);

// Number readers of the replies: false when the text holds no number (or it does not fit).
// Blanks, an optional sign and decimal digits up to the first other character.
bool P2PReadInt(const char* text, int* value);
// Unsigned 64-bit decimal; a negative number wraps with its sign ("-5" gives 2^64 - 5).
bool P2PReadUInt64(const char* text, UINT64* value);
