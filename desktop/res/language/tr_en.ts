<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>MainWindow</name>
    <message>
        <source>Pyrosight</source>
        <translation>Pyrosight</translation>
    </message>
    <message>
        <source>Pyrosight human</source>
        <translation>Pyrosight</translation>
    </message>
    <message>
        <source>default</source>
        <translation>default</translation>
    </message>
    <message>
        <source>preview</source>
        <translation>Preview</translation>
    </message>
    <message>
        <source>online</source>
        <translation>Device</translation>
    </message>
    <message>
        <source>cruise</source>
        <translation>Cruise</translation>
    </message>
    <message>
        <source>user</source>
        <translation>User</translation>
    </message>
    <message>
        <source>setting</source>
        <translation>Setting</translation>
    </message>
    <message>
        <source>about</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>Modify</source>
        <translation>Modify</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Emissivity</source>
        <translation>Em</translation>
    </message>
    <message>
        <source>Alarm Temp.</source>
        <translation>Alarm</translation>
    </message>
    <message>
        <source>Add device</source>
        <translation>Add device</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>PlayAll</source>
        <translation>Play all</translation>
    </message>
    <message>
        <source>StopAll</source>
        <translation>Stop all</translation>
    </message>
    <message>
        <source>DeleteAll</source>
        <translation>Delete all</translation>
    </message>
    <message>
        <source>Add group</source>
        <translation>Add group</translation>
    </message>
    <message>
        <source>Delete all</source>
        <translation>Delete all</translation>
    </message>
    <message>
        <source>Edit roi</source>
        <translation>Edit roi</translation>
    </message>
    <message>
        <source>Add max roi</source>
        <translation>Add max roi</translation>
    </message>
    <message>
        <source>History data</source>
        <translation>History data</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>Start record</source>
        <translation>Start record</translation>
    </message>
    <message>
        <source>Stop record</source>
        <translation>Stop record</translation>
    </message>
    <message>
        <source>Snapshot</source>
        <translation>Snapshot</translation>
    </message>
    <message>
        <source>verify</source>
        <translation>Verify</translation>
    </message>
    <message>
        <source>SN:</source>
        <translation>Serial:</translation>
    </message>
    <message>
        <source>IP addr:</source>
        <translation>IP addr:</translation>
    </message>
    <message>
        <source>Human setting</source>
        <translation>Humanbody</translation>
    </message>
    <message>
        <source>Create group</source>
        <translation>Create group</translation>
    </message>
    <message>
        <source>Please input group name</source>
        <translation>Please input group name</translation>
    </message>
    <message>
        <source>Name can't be empty.</source>
        <translation>Name can't be empty.</translation>
    </message>
    <message>
        <source>Name has already existed.</source>
        <translation>Name has been already existed.</translation>
    </message>
    <message>
        <source>Create group failed</source>
        <translation>Create group failed</translation>
    </message>
    <message>
        <source>Device with same serial number can't be added to different groups.</source>
        <translation>Device with same serial number can't be added to different groups.</translation>
    </message>
    <message>
        <source>Serial number has already existed.</source>
        <translation>Serial number has already existed.</translation>
    </message>
    <message>
        <source>Infrared ip address has already existed.</source>
        <translation>Infrared ip address has been already existed.</translation>
    </message>
    <message>
        <source>Nothing has been selected.</source>
        <translation>Nothing has been selected.</translation>
    </message>
    <message>
        <source>Are you sure to delete current item?</source>
        <translation>Are you sure to delete current item?</translation>
    </message>
    <message>
        <source>Delete all devices</source>
        <translation>Delete all devices</translation>
    </message>
    <message>
        <source>Are you sure to delete all added devices?</source>
        <translation>Are you sure to delete all added devices?</translation>
    </message>
    <message>
        <source>Exit application</source>
        <translation>Exit application</translation>
    </message>
    <message>
        <source>Are you sure to exit application?</source>
        <translation>Are you sure to exit application?</translation>
    </message>
    <message>
        <source>Humanbody setting</source>
        <translation>Humanbody setting</translation>
    </message>
    <message>
        <source>No device selected!</source>
        <translation>No device selected!</translation>
    </message>
    <message>
        <source>Fail to login ir device!</source>
        <translation>Fail to login ir device!</translation>
    </message>
    <message>
        <source>Recording</source>
        <translation>Recording</translation>
    </message>
    <message>
        <source>Fail to start recording</source>
        <translation>Fail to start recording</translation>
    </message>
    <message>
        <source>Fail to start ir recording</source>
        <translation>Fail to start ir recording</translation>
    </message>
    <message>
        <source>Fail to start vis recording</source>
        <translation>Fail to start vis recording</translation>
    </message>
    <message>
        <source>Delete all rois</source>
        <translation>Delete all rois</translation>
    </message>
    <message>
        <source>Are you sure to delete all added rois?</source>
        <translation>Are you sure to delete all added rois?</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>About</source>
        <translation>About</translation>
    </message>
</context>
<context>
    <name>Util</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>No</source>
        <translation>No</translation>
    </message>
</context>
<context>
    <name>AddEditDeviceDialog</name>
    <message>
        <source>Add device</source>
        <translation>Add device</translation>
    </message>
    <message>
        <source>Modify device</source>
        <translation>Modify device</translation>
    </message>
    <message>
        <source>Through cloud platform</source>
        <translation>Through cloud platform</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>IP addr:</source>
        <translation>IP addr:</translation>
    </message>
    <message>
        <source>SN:</source>
        <translation>SN:</translation>
    </message>
    <message>
        <source>Nothing has been selected.</source>
        <translation>Nothing has been selected.</translation>
    </message>
    <message>
        <source>Name can't be empty.</source>
        <translation>Name can't be empty.</translation>
    </message>
    <message>
        <source>Name has already existed.</source>
        <translation>Name has already existed.</translation>
    </message>
    <message>
        <source>Invalid ip address.</source>
        <translation>Invalid ip address.</translation>
    </message>
    <message>
        <source>Infrared ip address has already existed.</source>
        <translation>Infrared ip address has already existed.</translation>
    </message>
    <message>
        <source>verify</source>
        <translation>verify</translation>
    </message>
</context>
<context>
    <name>ObjectCounterWidget</name>
    <message>
        <source>Daily statistic:</source>
        <translation>Today's statistics:</translation>
    </message>
    <message>
        <source>Detect count</source>
        <translation>Total count</translation>
    </message>
    <message>
        <source>Alarm count</source>
        <translation>Abnormal count</translation>
    </message>
</context>
<context>
    <name>ObjectStatisticWidget</name>
    <message>
        <source>Human statistic</source>
        <translation>Human statistic</translation>
    </message>
    <message>
        <source>Show data</source>
        <translation>Data</translation>
    </message>
    <message>
        <source>Show chart</source>
        <translation>Chart</translation>
    </message>
    <message>
        <source>Image folder</source>
        <translation>Images</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>Alarm info</source>
        <translation>Abnormal info</translation>
    </message>
    <message>
        <source>Clear statistic data</source>
        <translation>Clear statistic data</translation>
    </message>
    <message>
        <source>Are you sure to clear statistic data? After do that, data can't be recovered.</source>
        <translation>Are you sure to clear statistic data? After do that,data can't be recoverred.</translation>
    </message>
    <message>
        <source>History data</source>
        <translation>History data</translation>
    </message>
    <message>
        <source>The history viewer is not installed: %1 was not found.
It is a separate program that reads the records database; it is not part of this system.</source>
        <translation>The history viewer is not installed: %1 was not found.
It is a separate program that reads the records database; it is not part of this system.</translation>
    </message>
</context>
<!-- live-view tool menu, alarm log strip, about window -->
<context>
    <name>MenuWidget</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>point</source>
        <translation>point</translation>
    </message>
    <message>
        <source>max point</source>
        <translation>max point</translation>
    </message>
    <message>
        <source>line</source>
        <translation>line</translation>
    </message>
    <message>
        <source>rectangle</source>
        <translation>rectangle</translation>
    </message>
    <message>
        <source>ellipse</source>
        <translation>ellipse</translation>
    </message>
    <message>
        <source>polygon</source>
        <translation>polygon</translation>
    </message>
    <message>
        <source>Mask setting</source>
        <translation>Mask setting</translation>
    </message>
    <message>
        <source>auto focus</source>
        <translation>auto focus</translation>
    </message>
    <message>
        <source>palette</source>
        <translation>palette</translation>
    </message>
    <message>
        <source>alarm log</source>
        <translation>alarm log</translation>
    </message>
    <message>
        <source>mute alarm</source>
        <translation>mute alarm</translation>
    </message>
</context>
<context>
    <name>LogWidget</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>[%1] [rank %2] %3 triggered alarm at %4, temperature is %5 (ip = %6).</source>
        <translation>[%1] [rank %2] %3 triggered alarm at %4, temperature is %5 (ip = %6).</translation>
    </message>
    <message>
        <source>The alarm sound cannot be played: %1 (%2).</source>
        <translation>The alarm sound cannot be played: %1 (%2).</translation>
    </message>
</context>
<context>
    <name>AboutUsWidget</name>
    <message>
        <source>Form</source>
        <translation>About</translation>
    </message>
    <message>
        <source>SW Version:</source>
        <translation>SW version:</translation>
    </message>
    <message>
        <source>DB Version:</source>
        <translation>DB version:</translation>
    </message>
    <message>
        <source>Max device:</source>
        <translation>Max device:</translation>
    </message>
    <message>
        <source>Compile time:</source>
        <translation>Compile time:</translation>
    </message>
    <message>
        <source>Copyright:</source>
        <translation>Copyright:</translation>
    </message>
    <message>
        <source>Home page:</source>
        <translation>Website:</translation>
    </message>
    <message>
        <source>More info</source>
        <translation>More information</translation>
    </message>
    <message>
        <source>Pyrosight Technology Co., Ltd.</source>
        <translation>Pyrosight Technology Co., Ltd.</translation>
    </message>
</context>
<context>
    <name>UserManagerWidget</name>
    <message>
        <source>The supervisor &quot;admin&quot; still has the built-in password of a new installation. Change it: select admin, click Update and enter a new password twice.</source>
        <translation>The supervisor &quot;admin&quot; still has the built-in password of a new installation. Change it: select admin, click Update and enter a new password twice.</translation>
    </message>
</context>
</TS>
