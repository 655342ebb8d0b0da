// The system and library headers that most test sources include, compiled once and shared by
// every target under tests/ (a precompiled header). Sockets first: winsock2.h must come before
// windows.h, and windows.h then leaves winsock.h out.
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <ole2.h>
#include <olectl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>
