/* Records that cross the camera SDK's C API: caller-allocated, little-endian, packed. */
#ifndef BRX_RECORDS_H
#define BRX_RECORDS_H

#include "brx_types.h"

#pragma pack(push, 1)

typedef struct CamInfo {
  uint32_t fpaWidth;        /* 16 to 1280, a multiple of 4 */
  uint32_t fpaHeight;       /* 16 to 1024 */
  uint32_t typeWord;
  uint32_t subType;
  char name[32];            /* zero-terminated */
  char typeName[8];         /* zero-terminated */
  uint32_t frameRate;       /* the camera's own rate, 1 to 999 */
  uint32_t outputFrameRate; /* frame rate / divider, at least 1 */
  uint32_t videoWidth;
  uint32_t videoHeight;
} CamInfo;

typedef struct CamInfoEx {
  CamInfo info;
  uint32_t modelNumber;
  int32_t internalTemp;     /* m°C, latest frame */
  int32_t secondTemp;
  int32_t frameValue3;      /* played-back frames only */
  int32_t frameValue4;
  char calibrationName[32];
  uint32_t calibrationValue32;
  int32_t calibratedLow;    /* m°C */
  int32_t calibratedHigh;
  uint8_t reserved136[40];
  int64_t frameTime;        /* seconds since 1970 */
  double playbackValue1;
  double playbackValue2;
  float playbackValue3;
  int32_t palette;
  uint8_t reserved208[4];
  float emissivity;
  float ambientTemp;        /* °C */
  float atmosphericTransmittance;
  float windowTransmittance;
  float distance;           /* m */
  int32_t fixedMapping;     /* 1 fixed contrast mapping, 0 automatic */
  int32_t fixedLowTemp;     /* m°C */
  int32_t fixedHighTemp;
  int32_t fixedLowGrey;
  int32_t fixedHighGrey;
  int32_t autoMinSpan;      /* °C */
  int32_t autoBrightness;   /* -100 to 100 */
  int32_t autoContrast;     /* -100 to 100 */
  uint8_t reserved264[32];
  uint32_t visibleWidth;
  uint32_t visibleHeight;
  uint8_t reserved304[88];
} CamInfoEx;

typedef struct OutputPara {
  int32_t fpaWidth;
  int32_t fpaHeight;
  int32_t imageWidth;
  int32_t imageHeight;
  int32_t colorBarWidth;
  int32_t colorBarHeight;
} OutputPara;

typedef struct FixPara {
  float distance;                 /* m, default 10 */
  float emissivity;               /* (0, 1], default 1 */
  float ambientTemp;              /* °C, default 20 */
  float humidity;                 /* 0 to 1, default 0.4 */
  float visibility;               /* km, default 20 */
  float rainfall;                 /* mm/h */
  float snowfall;                 /* mm/h */
  float gainCorrection;           /* fraction of the temperature */
  float offsetCorrection;         /* °C */
  float atmosphericTransmittance; /* (0, 1], default 0.998619 */
  float windowTransmittance;      /* (0, 1], default 1 */
} FixPara;

typedef struct TemperatureInfo {
  int32_t minTemp;  /* m°C */
  int32_t maxTemp;
  int32_t avgTemp;
  int32_t minPos;   /* y * width + x */
  int32_t maxPos;
} TemperatureInfo;

/* Statistics of the latest processed frame, owned by the channel; read it under BRX_LockFrame. */
typedef struct FrameStatisticalData {
  uint8_t head[24];
  int32_t maxTemp;  /* m°C */
  int32_t minTemp;
  int32_t avgTemp;
  uint8_t reserved36[4];
  uint32_t maxPos;
  uint32_t minPos;
  uint8_t rest[11424 - 48];
} FrameStatisticalData;

/* One camera found by enumeration. */
typedef struct TerminalInfo {
  char name[32];
  uint32_t typeWord;
  uint32_t address;        /* the sender of the answer */
  uint32_t controller;     /* address of the client that links it, 0 when none */
  uint32_t value40;
  uint16_t value44;
  uint8_t tcp;             /* accepts a TCP command connection */
  uint8_t furtherFlag;
  uint32_t multicasting;
  uint32_t lifetime;       /* enumeration rounds left before the record goes */
} TerminalInfo;

/* A camera as the LAN IP-configuration tool sees it (also the layout of the 128-byte discovery datagrams). */
typedef struct IpCfgTerminal {
  uint8_t mac[6];
  uint8_t reserved6[2];
  char name[32];
  int32_t serialNumber;
  int32_t dhcp;            /* 0 static address, else DHCP */
  uint8_t ip[4];           /* network byte order */
  uint8_t netmask[4];
  uint8_t gateway[4];
  uint8_t reserved60[48];
  uint32_t firmware1;
  uint32_t firmware2;
  uint8_t reserved116[4];
  int32_t upTimeSeconds;
} IpCfgTerminal;

/* The camera's first register block. IPv4 addresses carry the first octet in the lowest byte. */
typedef struct RegContent {
  uint32_t reserved0;          /* the SDK sends 0 */
  char name[32];               /* must not be empty when written */
  uint32_t staticIp;
  uint32_t ipAddr;
  uint32_t netmask;
  uint32_t multicast;
  uint32_t multicastAddr;
  uint8_t reserved56[48];
  uint32_t typeWord;
  uint32_t subType;
  char typeName[8];
  uint32_t cameraNumber;       /* shown as the serial number; kept as the model number */
  uint32_t reserved124;
  uint32_t hasRegistration;    /* registration and average-temperature correction present */
  uint32_t gateway;
  uint8_t withheld[24];        /* never handed out */
  uint8_t reserved160[8];
  uint32_t lensType;
  uint8_t reserved172[8];
  int32_t ffcInterval;         /* frames, > 250 when written */
  int32_t ffcTempDelta;        /* m°C, > 100 when written */
  uint32_t reserved188;
  uint32_t frameDivider;       /* 1, 2, 4, 8 or 16 */
  uint32_t reserved196;
  uint32_t noiseThreshold;     /* m°C */
  uint32_t processingValue;
  int32_t inputAction;
  int32_t palette;
  uint32_t videoColorBar;
  uint32_t manualMapping;
  int32_t manualLowTemp;
  int32_t manualHighTemp;
  int32_t manualLowGrey;
  int32_t manualHighGrey;
  int32_t minContrastRange;    /* whole °C, >= 2 when written */
  int32_t watermark;
  int32_t ioAlarmTemp;         /* whole °C */
  int32_t videoFormat;
  uint32_t networkSettingsSent;
  uint32_t videoWhileTransfer;
  uint32_t reserved264;
  uint32_t autoMinSpan;        /* °C; non-zero also selects windowAbsorption */
  float windowAbsorption;
  int32_t magnification;
  uint32_t visIpAddr;          /* 0 none */
  int32_t detailLevel;         /* 0 to 32 */
  uint32_t reserved288;
  uint32_t serialBaud;
  uint32_t serialSettings;     /* byte 3 enabled, 2 data bits, 1 stop bits, 0 parity */
} RegContent;

/* The camera's second register block. */
typedef struct RegContent2 {
  uint32_t size;               /* always 380 */
  uint8_t reserved4[80];
  uint32_t value84;            /* must not be 0 when written */
  uint8_t reserved88[180];
  int32_t visibleBrightness;   /* -100 to 100 */
  uint8_t reserved272[108];
} RegContent2;

#pragma pack(pop)

BRX_STATIC_ASSERT(sizeof(CamInfo) == 72, "CamInfo is 72 bytes");
BRX_STATIC_ASSERT(sizeof(CamInfoEx) == 392, "CamInfoEx is 392 bytes");
BRX_STATIC_ASSERT(sizeof(OutputPara) == 24, "OutputPara is six int32");
BRX_STATIC_ASSERT(sizeof(FixPara) == 44, "FixPara is 44 bytes");
BRX_STATIC_ASSERT(sizeof(TemperatureInfo) == 20, "TemperatureInfo is five int32");
BRX_STATIC_ASSERT(sizeof(FrameStatisticalData) == 11424, "FrameStatisticalData is 11424 bytes");
BRX_STATIC_ASSERT(sizeof(TerminalInfo) == 60, "TerminalInfo is 60 bytes");
BRX_STATIC_ASSERT(sizeof(IpCfgTerminal) == 124, "IpCfgTerminal is 124 bytes");
BRX_STATIC_ASSERT(sizeof(RegContent) == 300, "RegContent is 300 bytes");
BRX_STATIC_ASSERT(sizeof(RegContent2) == 380, "RegContent2 is 380 bytes");

/* The first field of a register block that BRX_SetCameraRegContent refuses to write, so that a caller can
   name it: 0 when the block is written. */
#define BRX_REG_TAKEN 0
#define BRX_REG_NAME_EMPTY 1       /* name[0] is 0 */
#define BRX_REG_FFC_INTERVAL 2     /* ffcInterval is not above 250 frames */
#define BRX_REG_FFC_TEMP_DELTA 3   /* ffcTempDelta is not above 100 m°C */
#define BRX_REG_CONTRAST_RANGE 4   /* minContrastRange is below 2 °C */
#define BRX_REG_FRAME_DIVIDER 5    /* frameDivider is not 1, 2, 4, 8 or 16 */
static inline int BRX_RegContentRefusal(const RegContent* r) {
  const uint32_t d = r->frameDivider;
  if (r->name[0] == 0) return BRX_REG_NAME_EMPTY;
  if ((uint32_t)r->ffcInterval <= 250) return BRX_REG_FFC_INTERVAL;
  if ((uint32_t)r->ffcTempDelta <= 100) return BRX_REG_FFC_TEMP_DELTA;
  if ((uint32_t)r->minContrastRange < 2) return BRX_REG_CONTRAST_RANGE;
  if (d != 1 && d != 2 && d != 4 && d != 8 && d != 16) return BRX_REG_FRAME_DIVIDER;
  return BRX_REG_TAKEN;
}

/* Record exports. A bad channel, a null record or a short buffer fails with BRX_ERR_ARGUMENT. */
BRX_API void BRX_GetCamInfo(uint32_t channel, void* buffer, int32_t length);
BRX_API void BRX_GetCamInfoEx(uint32_t channel, void* buffer, int32_t length);

#endif
