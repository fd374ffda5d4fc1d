#pragma once
// Rows as they travel between the storage and its callers. Plain values: copied into and out of every call,
// never shared between threads.

#include <QString>

struct DbDevice {
    int id = -1;
    int status = 0;
    QString serial_number;
    QString name;
};

struct DbPreset {
    int id = -1;
    int index = -1;
    int order = -1;
    int status = 0;
    int device_id = -1;
    QString name;
    QString decsription;
};

// points: "x,y;x,y..." and alarm_temp: "low,high;low,high" (see region_text.h).
struct DbRoi {
    int id = -1;
    int shape = -1;
    float emissivity = 1.0f;
    int status = 0;  // 0 active, 2 removed while temperature rows still refer to it
    int ref_count = 0;
    int device_id = -1;
    int preset_id = -1;
    QString name;
    QString points;
    QString alarm_temp;
    QString alarm_type;
};

struct DbRecord {
    int id = -1;
    int alarm_level = 0;
    int roi_count = 0;
    int status = 0;
    int preset_id = -1;
    int device_id = -1;
    QString capture_time;  // UTC "yyyy-MM-dd HH:mm:ss.zzz"
    QString envs;
    QString dir_name;
    QString ir_filename;
    QString video_filename;
    QString vis_filename;
};

// Temperatures in milli-degrees Celsius.
struct DbTemperature {
    int id = -1;
    int is_sibling_alarm = 0;
    int target_temp = 0;
    int max_temp = 0;
    int max_fixed_temp = 0;
    int min_temp = 0;
    int min_fixed_temp = 0;
    int ave_temp = 0;
    int ave_fixed_temp = 0;
    int alarm_level = 0;
    int status = 0;
    int roi_id = -1;
    int record_id = -1;
    int preset_id = -1;
    int device_id = -1;
    QString capture_time;
};

// `password` holds the stored form: a password hash (see password_hash.h), or, for rows written by earlier
// versions, the clear text. Clear text handed to the storage is hashed before it is written.
struct DbUser {
    DbUser();
    DbUser(int rank, const QString& name, const QString& password);

    int id = -1;
    int rank = -1;
    QString name;
    QString password;
    QString email;
    QString phone;
    QString create_time;  // UTC "yyyy-MM-dd HH:mm:ss"
    QString last_login_time;
    QString decsription;
};

// capture_time in memory is local time "yyyy-MM-dd HH:mm:ss"; the column holds the same moment in UTC.
struct DbAlarmLog {
    int id = -1;
    int target_temp = 0;
    int alarm_level = 0;
    QString ipaddr;
    QString capture_time;
    QString roi_name;
    QString device_name;
    QString handling_status;
    QString decsription;
};
