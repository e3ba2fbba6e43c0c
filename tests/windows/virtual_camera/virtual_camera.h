/*
 * The virtual camera of the wine tests: a DirectShow video capture source in a DLL of its own
 * (vistrel_virtual_camera.dll), registered in the video input device category by regsvr32. It
 * plays the sample clip at the size and rate set through IAMStreamConfig. Three cameras are
 * registered, each under a CLSID and a friendly name of its own; the host finds their DLL under
 * the CLSID's InprocServer32 key and reads what each camera saw through VirtualCameraGetReport.
 * C, so that the C host includes it too.
 */
#ifndef VISTREL_VIRTUAL_CAMERA_H
#define VISTREL_VIRTUAL_CAMERA_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

enum VirtualCameraKind {
  VIRTUAL_CAMERA_YUY2_FIRST = 0, /* YUY2 entries before RGB24 */
  VIRTUAL_CAMERA_RGB24_FIRST = 1,
  VIRTUAL_CAMERA_LOST = 2, /* stops after VIRTUAL_CAMERA_LOST_AFTER frames: the device is gone */
  VIRTUAL_CAMERA_KINDS = 3
};
#define VIRTUAL_CAMERA_LOST_AFTER 45

/* {6E0A9A40-3B51-4C57-9E51-7C5B0D1A2F00} + kind in the last byte */
#define VIRTUAL_CAMERA_CLSID_INIT(kind)                               \
  {                                                                   \
    0x6e0a9a40, 0x3b51, 0x4c57, {                                     \
      0x9e, 0x51, 0x7c, 0x5b, 0x0d, 0x1a, 0x2f, (unsigned char)(kind) \
    }                                                                 \
  }

/* Friendly names: a non-ASCII letter and quotation marks, as the camera list must escape. */
#define VIRTUAL_CAMERA_NAME_YUY2 L"Virtual Cam\u00e9ra \"YUY2\""
#define VIRTUAL_CAMERA_NAME_RGB24 L"Virtual Cam\u00e9ra \"RGB24\""
#define VIRTUAL_CAMERA_NAME_LOST L"Virtual Cam\u00e9ra \"lost\""

typedef struct VirtualCameraReport {
  LONG filtersCreated; /* filter objects made by the class factory */
  LONG objectsAlive;   /* filters and enumerators not yet destroyed */
  LONG setFormatCalls; /* IAMStreamConfig::SetFormat calls accepted */
  LONG refusedFormats; /* SetFormat calls refused */
  char subtype[8];     /* the format in force at the last connection ("YUY2", "RGB24"), "" before */
  LONG width, height;  /* its bmiHeader size */
  LONGLONG interval;   /* its AvgTimePerFrame */
  LONG runs, stops;    /* IMediaFilter::Run, and Stop calls that found the filter not stopped */
  LONG samplesDelivered; /* IMemInputPin::Receive calls */
  LONG receiveRejected;  /* Receive answers other than S_OK */
  LONG streaming;        /* 1 while the push thread runs */
  LONG lostSignalled;    /* EC_DEVICE_LOST notifications sent */
  DWORD lastReceiveThread;
} VirtualCameraReport;

/* Fills *report for the camera of `kind`; FALSE for an unknown kind. */
typedef BOOL(WINAPI* VirtualCameraGetReportFn)(int kind, VirtualCameraReport* report);

#ifdef __cplusplus
}
#endif

#endif
