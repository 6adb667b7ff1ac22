// The calls of the Snap7 server API that the simulator makes, declared here so
// that none of the library's own headers reach our code.
#ifndef VELKARO_TOOLS_SIM_SNAP7_SERVER_API_H_
#define VELKARO_TOOLS_SIM_SNAP7_SERVER_API_H_

#include <cstdint>
#include <ctime>

#ifdef _WIN32
#define VELKARO_S7API __stdcall
#else
#define VELKARO_S7API
#endif

namespace velkaro_sim {

// Parameter number of the listening port (a 16-bit value).
inline constexpr int kParamLocalPort = 1;
// Parameter number of the PDU size that the server imposes on its clients,
// an int32; 0 (the default) accepts what the client asks for.
inline constexpr int kParamPduRequest = 10;
// Parameter number of the SF (system fault) LED in the LED records of SZL
// 0x0019, 0x0074 and 0x0174, an int32: 1 lit, 0 dark (the default). Only
// the Snap7 that our build patches knows it
// (patches/snap7-server-leds.patch); the library as released refuses it
// with kErrorInvalidParamNumber.
inline constexpr int kParamSysFault = 101;
// Parameter number of the host's own SZL answers, a TSZLAnswerHook (see
// below) that the server copies while it is stopped. Only the Snap7 that
// our build patches knows it (patches/snap7-server-szl-answers.patch).
inline constexpr int kParamSzlAnswerHook = 102;
// Parameter number of PUT/GET access off, an int32: 1 refuses every read of a
// memory area as a whole with "function not available" (error class 0x81,
// code 0x04), 0 (the default) answers them. Only the Snap7 that our build
// patches knows it (patches/snap7-server-put-get.patch).
inline constexpr int kParamPutGetRefused = 103;
// Parameter number of the connection filter, a TConnectionFilter (see below)
// that the server copies while it is stopped. Only the Snap7 that our build
// patches knows it (patches/snap7-server-tsap-check.patch).
inline constexpr int kParamConnectionFilter = 104;
inline constexpr int kErrorInvalidParamNumber = 0x00700000;
// CPU states as the server reports them in SZL 0x0424 (and, with our
// patches, in the RUN and STOP LEDs).
inline constexpr int kCpuStatusRun = 0x08;
inline constexpr int kCpuStatusStop = 0x04;
// Errors of the server itself sit above the 16 low bits; below them the
// start error is the socket error of bind or listen (errno, or a WSA error
// on Windows).
inline constexpr int kServerErrorMask = 0x7FFF0000;
// Memory areas of the server (Srv_RegisterArea, Srv_LockArea): the process
// images of the inputs and outputs, the flags, the counters, the timers, and
// the data blocks by their number.
inline constexpr int kAreaInputs = 0;
inline constexpr int kAreaOutputs = 1;
inline constexpr int kAreaFlags = 2;
inline constexpr int kAreaCounters = 3;
inline constexpr int kAreaTimers = 4;
inline constexpr int kAreaDataBlock = 5;

}  // namespace velkaro_sim

extern "C" {

using S7Object = std::uintptr_t;

#pragma pack(push, 1)
// One event of the server, laid out as the library delivers it.
struct TSrvEvent {
  std::time_t EvtTime;
  int EvtSender;
  std::uint32_t EvtCode;
  std::uint16_t EvtRetCode;
  std::uint16_t EvtParam1;
  std::uint16_t EvtParam2;
  std::uint16_t EvtParam3;
  std::uint16_t EvtParam4;
};
#pragma pack(pop)

using pfn_SrvCallBack = void(VELKARO_S7API*)(void* user, TSrvEvent* event,
                                             int size);

// Asked by the server for every SZL read before its own tables: returns
// nonzero when it answers, having written the list as it goes out (LENTHDR
// and N_DR big-endian, then the records) to `data` and its length to
// `*size`, which holds the room on entry; 0 leaves the read to the tables.
// Runs on the server's threads, possibly on several at once.
using pfn_SZLAnswerCallBack = int(VELKARO_S7API*)(void* user, int szl_id,
                                                  int index, void* data,
                                                  int* size);
// The value of kParamSzlAnswerHook; a null callback turns the answers off.
struct TSZLAnswerHook {
  pfn_SZLAnswerCallBack Callback;
  void* UsrPtr;
};

// Asked by the server for every COTP connection request with its calling
// and called TSAP (0 for one the request lacks): nonzero accepts it; 0 has
// the server answer with a disconnect request and close the connection.
using pfn_ConnectionFilterCallBack = int(VELKARO_S7API*)(void* user,
                                                         int src_tsap,
                                                         int dst_tsap);
// The value of kParamConnectionFilter; a null callback accepts every request.
struct TConnectionFilter {
  pfn_ConnectionFilterCallBack Callback;
  void* UsrPtr;
};

S7Object VELKARO_S7API Srv_Create();
void VELKARO_S7API Srv_Destroy(S7Object& server);
int VELKARO_S7API Srv_SetParam(S7Object server, int param_number, void* value);
int VELKARO_S7API Srv_StartTo(S7Object server, const char* address);
int VELKARO_S7API Srv_Stop(S7Object server);
int VELKARO_S7API Srv_SetCpuStatus(S7Object server, int cpu_status);
int VELKARO_S7API Srv_SetEventsCallback(S7Object server,
                                        pfn_SrvCallBack callback, void* user);
// Called for every item of a read request that the server will answer from
// its areas, before it copies the bytes and without holding the area.
int VELKARO_S7API Srv_SetReadEventsCallback(S7Object server,
                                            pfn_SrvCallBack callback,
                                            void* user);
// The server reads and answers from `data` (`size` bytes, at most 65535)
// for as long as it runs; `index` is the number of a data block, else 0.
int VELKARO_S7API Srv_RegisterArea(S7Object server, int area_code,
                                   std::uint16_t index, void* data, int size);
// Holds off the server's copying from an area while the host changes it.
int VELKARO_S7API Srv_LockArea(S7Object server, int area_code,
                               std::uint16_t index);
int VELKARO_S7API Srv_UnlockArea(S7Object server, int area_code,
                                 std::uint16_t index);
int VELKARO_S7API Srv_EventText(TSrvEvent& event, char* text, int text_length);
int VELKARO_S7API Srv_ErrorText(int error, char* text, int text_length);

}  // extern "C"

#endif  // VELKARO_TOOLS_SIM_SNAP7_SERVER_API_H_
