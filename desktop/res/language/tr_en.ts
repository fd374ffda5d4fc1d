<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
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
    <message>
        <source>4.1.5 (人体检测版) </source>
        <translation>4.1.5 (human detection) </translation>
    </message>
</context>
<context>
    <name>AddEditDeviceDialog</name>
    <message>
        <source>IP addr:</source>
        <translation>IP addr:</translation>
    </message>
    <message>
        <source>SN:</source>
        <translation>SN:</translation>
    </message>
    <message>
        <source>Name can&apos;t be empty.</source>
        <translation>Name can&apos;t be empty.</translation>
    </message>
    <message>
        <source>Name has already existed.</source>
        <translation>Name has already existed.</translation>
    </message>
    <message>
        <source>verify</source>
        <translation>verify</translation>
    </message>
    <message>
        <source>Add/Edit device</source>
        <translation>Add/Edit device</translation>
    </message>
    <message>
        <source>sec</source>
        <translation>sec</translation>
    </message>
    <message>
        <source>min</source>
        <translation>min</translation>
    </message>
    <message>
        <source>hour</source>
        <translation>hour</translation>
    </message>
    <message>
        <source>digitsAndLetter</source>
        <translation>Digits and letters</translation>
    </message>
    <message>
        <source>Sync</source>
        <translation>Sync</translation>
    </message>
    <message>
        <source>ir only</source>
        <translation>ir only</translation>
    </message>
    <message>
        <source>ir vis pip</source>
        <translation>ir vis pip</translation>
    </message>
    <message>
        <source>ir vis blend</source>
        <translation>ir vis blend</translation>
    </message>
    <message>
        <source>ir vis beside</source>
        <translation>ir vis beside</translation>
    </message>
    <message>
        <source>vis only</source>
        <translation>vis only</translation>
    </message>
    <message>
        <source>temperature</source>
        <translation>temperature</translation>
    </message>
    <message>
        <source>video</source>
        <translation>video</translation>
    </message>
    <message>
        <source>mixer</source>
        <translation>mixer</translation>
    </message>
    <message>
        <source>Apply all</source>
        <translation>Apply all</translation>
    </message>
    <message>
        <source>Pulse transfer</source>
        <translation>Pulse transfer</translation>
    </message>
    <message>
        <source>Connect to cindra</source>
        <translation>Connect to cindra</translation>
    </message>
    <message>
        <source>Brennix1</source>
        <translation>Brennix1</translation>
    </message>
    <message>
        <source>Valtrix</source>
        <translation>Valtrix</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>Display:</source>
        <translation>Display:</translation>
    </message>
    <message>
        <source>Infrared</source>
        <translation>Infrared</translation>
    </message>
    <message>
        <source>CmdPort:</source>
        <translation>CmdPort:</translation>
    </message>
    <message>
        <source>ImgPort:</source>
        <translation>ImgPort:</translation>
    </message>
    <message>
        <source>Interval:</source>
        <translation>Interval:</translation>
    </message>
    <message>
        <source>User name:</source>
        <translation>User name:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>Network transfer interval</source>
        <translation>Network transfer interval</translation>
    </message>
    <message>
        <source>Network alarm interval</source>
        <translation>Network alarm interval</translation>
    </message>
    <message>
        <source>Visible</source>
        <translation>Visible</translation>
    </message>
    <message>
        <source>Brand:</source>
        <translation>Brand:</translation>
    </message>
    <message>
        <source>Crop:</source>
        <translation>Crop:</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Fail to get information from config file.</source>
        <translation>Fail to get information from config file.</translation>
    </message>
    <message>
        <source>Ir ip can&apos;t be empty.</source>
        <translation>Ir ip can&apos;t be empty.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not an IP address.</source>
        <translation>&quot;%1&quot; is not an IP address.</translation>
    </message>
    <message>
        <source>The name &quot;%1&quot; has %2 characters; a device name has at most %3.</source>
        <translation>The name &quot;%1&quot; has %2 characters; a device name has at most %3.</translation>
    </message>
    <message>
        <source>The name &quot;%1&quot; takes %2 bytes in the camera, which keeps at most %3: with Sync it would be cut there. Shorten the name or clear Sync.</source>
        <translation>The name &quot;%1&quot; takes %2 bytes in the camera, which keeps at most %3: with Sync it would be cut there. Shorten the name or clear Sync.</translation>
    </message>
    <message>
        <source>The infrared address %1 is already the address of &quot;%2&quot; (group %3).</source>
        <translation>The infrared address %1 is already the address of &quot;%2&quot; (group %3).</translation>
    </message>
</context>
<context>
    <name>AddEditRoi</name>
    <message>
        <source>Add/Edit roi</source>
        <translation>Add/Edit roi</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Coordinate</source>
        <translation>Coordinate</translation>
    </message>
    <message>
        <source>AlarmRange1</source>
        <translation>AlarmRange1</translation>
    </message>
    <message>
        <source>-</source>
        <translation>-</translation>
    </message>
    <message>
        <source>AlarmRange2</source>
        <translation>AlarmRange2</translation>
    </message>
    <message>
        <source>AlarmMode</source>
        <translation>AlarmMode</translation>
    </message>
    <message>
        <source>Max</source>
        <translation>Max</translation>
    </message>
    <message>
        <source>Min</source>
        <translation>Min</translation>
    </message>
    <message>
        <source>Emissivity</source>
        <translation>Emissivity</translation>
    </message>
    <message>
        <source>SampleRate</source>
        <translation>SampleRate</translation>
    </message>
    <message>
        <source>100%</source>
        <translation>100%</translation>
    </message>
    <message>
        <source>80%</source>
        <translation>80%</translation>
    </message>
    <message>
        <source>60%</source>
        <translation>60%</translation>
    </message>
    <message>
        <source>40%</source>
        <translation>40%</translation>
    </message>
    <message>
        <source>20%</source>
        <translation>20%</translation>
    </message>
    <message>
        <source>10%</source>
        <translation>10%</translation>
    </message>
    <message>
        <source>5%</source>
        <translation>5%</translation>
    </message>
    <message>
        <source>Don&apos;t show this dialog next time.</source>
        <translation>Don&apos;t show this dialog next time.</translation>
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
        <source>Roi</source>
        <translation>Roi</translation>
    </message>
    <message>
        <source>Name can&apos;t be empty.</source>
        <translation>Name can&apos;t be empty.</translation>
    </message>
    <message>
        <source>Name is invalid.</source>
        <translation>Name is invalid.</translation>
    </message>
    <message>
        <source>Name has already been existed.</source>
        <translation>Name has already been existed.</translation>
    </message>
    <message>
        <source>Value is invalid.</source>
        <translation>Value is invalid.</translation>
    </message>
    <message>
        <source>%1: the low bound %2 must be below the high bound %3.</source>
        <translation>%1: the low bound %2 must be below the high bound %3.</translation>
    </message>
</context>
<context>
    <name>BaseWidget</name>
    <message>
        <source>Play</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Snapshot</source>
        <translation>Snapshot</translation>
    </message>
    <message>
        <source>Save file</source>
        <translation>Save file</translation>
    </message>
    <message>
        <source>Fail to save file.</source>
        <translation>Fail to save file.</translation>
    </message>
</context>
<context>
    <name>BrxIrControl</name>
    <message>
        <source>Save path</source>
        <translation>Save path</translation>
    </message>
    <message>
        <source>Save path: </source>
        <translation>Save path: </translation>
    </message>
    <message>
        <source>Save fail</source>
        <translation>Save fail</translation>
    </message>
    <message>
        <source>Save infrared fail!</source>
        <translation>Save infrared fail!</translation>
    </message>
    <message>
        <source>Faces are not screened: the detector model %1 is missing.</source>
        <translation>Faces are not screened: the detector model %1 is missing.</translation>
    </message>
    <message>
        <source>Faces are not screened: the detector model %1 cannot be used (error %2).</source>
        <translation>Faces are not screened: the detector model %1 cannot be used (error %2).</translation>
    </message>
    <message>
        <source>Faces are not screened: the detector model %1 came after this camera started; play it again to screen faces.</source>
        <translation>Faces are not screened: the detector model %1 came after this camera started; play it again to screen faces.</translation>
    </message>
</context>
<context>
    <name>BrxIrWidget</name>
    <message>
        <source>Enable stretch</source>
        <translation>Enable stretch</translation>
    </message>
    <message>
        <source>(group)</source>
        <translation>(group)</translation>
    </message>
    <message>
        <source>Delete Roi</source>
        <translation>Delete Roi</translation>
    </message>
    <message>
        <source>Disable stretch</source>
        <translation>Disable stretch</translation>
    </message>
    <message>
        <source>Reconnecting...</source>
        <translation>Reconnecting...</translation>
    </message>
    <message>
        <source>No picture since %1</source>
        <translation>No picture since %1</translation>
    </message>
    <message>
        <source>No picture</source>
        <translation>No picture</translation>
    </message>
    <message>
        <source>Click to add corners; a double-click, a right-click or Esc closes the shape.</source>
        <translation>Click to add corners; a double-click, a right-click or Esc closes the shape.</translation>
    </message>
</context>
<context>
    <name>BrxVisControl</name>
    <message>
        <source>Save path</source>
        <translation>Save path</translation>
    </message>
    <message>
        <source>Save path: </source>
        <translation>Save path: </translation>
    </message>
</context>
<context>
    <name>BrxVisWidget</name>
    <message>
        <source>No visible picture since %1</source>
        <translation>No visible picture since %1</translation>
    </message>
    <message>
        <source>No visible picture</source>
        <translation>No visible picture</translation>
    </message>
</context>
<context>
    <name>CruiseWidget</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
</context>
<context>
    <name>DisplayContainer</name>
    <message>
        <source>Faces are not screened yet: the face detector is loading its model.</source>
        <translation>Faces are not screened yet: the face detector is loading its model.</translation>
    </message>
    <message>
        <source>Fail to login ir device!</source>
        <translation>Fail to login ir device!</translation>
    </message>
    <message>
        <source>No answer from %1.</source>
        <translation>No answer from %1.</translation>
    </message>
    <message>
        <source>The camera at %1 refused the password.</source>
        <translation>The camera at %1 refused the password.</translation>
    </message>
    <message>
        <source>The camera at %1 needs a password.</source>
        <translation>The camera at %1 needs a password.</translation>
    </message>
    <message>
        <source>Another host answers for the camera at %1.</source>
        <translation>Another host answers for the camera at %1.</translation>
    </message>
    <message>
        <source>The camera at %1 refused the login: the account &quot;%2&quot; or the link account &quot;%3&quot;.</source>
        <translation>The camera at %1 refused the login: the account &quot;%2&quot; or the link account &quot;%3&quot;.</translation>
    </message>
    <message>
        <source>The camera at %1 did not start its picture.</source>
        <translation>The camera at %1 did not start its picture.</translation>
    </message>
</context>
<context>
    <name>DevicePorts</name>
    <message>
        <source>command port</source>
        <translation>command port</translation>
    </message>
    <message>
        <source>image port</source>
        <translation>image port</translation>
    </message>
    <message>
        <source>The %1 must be a number from 1 to 65535.</source>
        <translation>The %1 must be a number from 1 to 65535.</translation>
    </message>
    <message>
        <source>%1: the %2 %3 of the configuration file is not a port (1 to 65535); %4 is used.</source>
        <translation>%1: the %2 %3 of the configuration file is not a port (1 to 65535); %4 is used.</translation>
    </message>
</context>
<context>
    <name>DualSlider</name>
    <message>
        <source>Change temperature lower bound</source>
        <translation>Change temperature lower bound</translation>
    </message>
    <message>
        <source>Change temperature upper bound</source>
        <translation>Change temperature upper bound</translation>
    </message>
    <message>
        <source>Please input temperature value</source>
        <translation>Please input temperature value</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>HttpClient</name>
    <message>
        <source>The server redirected the request (%1) without saying where to.</source>
        <translation>The server redirected the request (%1) without saying where to.</translation>
    </message>
    <message>
        <source>The server redirected the request (%1) to %2; redirects are not followed.</source>
        <translation>The server redirected the request (%1) to %2; redirects are not followed.</translation>
    </message>
    <message>
        <source>The reply came in a coding that was not asked for (%1).</source>
        <translation>The reply came in a coding that was not asked for (%1).</translation>
    </message>
    <message>
        <source>The reply&apos;s body is not of its coding (%1).</source>
        <translation>The reply&apos;s body is not of its coding (%1).</translation>
    </message>
    <message>
        <source>The reply was cut short inside its %1 coding.</source>
        <translation>The reply was cut short inside its %1 coding.</translation>
    </message>
    <message>
        <source>The proxy %1 cannot be found: its name is not known.</source>
        <translation>The proxy %1 cannot be found: its name is not known.</translation>
    </message>
    <message>
        <source>Cannot connect to the proxy %1.</source>
        <translation>Cannot connect to the proxy %1.</translation>
    </message>
    <message>
        <source>The proxy %1 refused the password (%2).</source>
        <translation>The proxy %1 refused the password (%2).</translation>
    </message>
    <message>
        <source>The proxy %1 asks for a password (407).</source>
        <translation>The proxy %1 asks for a password (407).</translation>
    </message>
    <message>
        <source>The proxy %1 answered %2 to the connection to %3.</source>
        <translation>The proxy %1 answered %2 to the connection to %3.</translation>
    </message>
    <message>
        <source>The answer through the proxy %1 was %2.</source>
        <translation>The answer through the proxy %1 was %2.</translation>
    </message>
</context>
<context>
    <name>HumanbodyDialog</name>
    <message>
        <source>Sending the compensation to %1...</source>
        <translation>Sending the compensation to %1...</translation>
    </message>
    <message>
        <source>Reading the values of %1...</source>
        <translation>Reading the values of %1...</translation>
    </message>
    <message>
        <source>Humanbody</source>
        <translation>Humanbody</translation>
    </message>
    <message>
        <source>Temperature mode</source>
        <translation>Temperature mode</translation>
    </message>
    <message>
        <source>ForeHead</source>
        <translation>ForeHead</translation>
    </message>
    <message>
        <source>InnerBody</source>
        <translation>InnerBody</translation>
    </message>
    <message>
        <source>Alarm thresh</source>
        <translation>Alarm thresh</translation>
    </message>
    <message>
        <source>Compensate</source>
        <translation>Compensate</translation>
    </message>
    <message>
        <source>Target temp</source>
        <translation>Target temp</translation>
    </message>
    <message>
        <source>Min duration</source>
        <translation>Min duration</translation>
    </message>
    <message>
        <source>Sec</source>
        <translation>Sec</translation>
    </message>
    <message>
        <source>Min area</source>
        <translation>Min area</translation>
    </message>
    <message>
        <source>Min stable frame</source>
        <translation>Min stable frame</translation>
    </message>
    <message>
        <source>Detect effect</source>
        <translation>Detect effect</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>Low</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>Medium</translation>
    </message>
    <message>
        <source>High</source>
        <translation>High</translation>
    </message>
    <message>
        <source>Hor detect line</source>
        <translation>Hor detect line</translation>
    </message>
    <message>
        <source>Ver detect line</source>
        <translation>Ver detect line</translation>
    </message>
    <message>
        <source>Auto thresh</source>
        <translation>Auto thresh</translation>
    </message>
    <message>
        <source>Show device list</source>
        <translation>Show device list</translation>
    </message>
    <message>
        <source>Show statistic</source>
        <translation>Show statistic</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Apply fail</source>
        <translation>Apply fail</translation>
    </message>
    <message>
        <source>Apply parameter fail!</source>
        <translation>Apply parameter fail!</translation>
    </message>
    <message>
        <source>Verify fail</source>
        <translation>Verify fail</translation>
    </message>
    <message>
        <source>Invalid parameter</source>
        <translation>Invalid parameter</translation>
    </message>
    <message>
        <source>the first value must be below the second</source>
        <translation>the first value must be below the second</translation>
    </message>
    <message>
        <source>the range must be at least one degree wide</source>
        <translation>the range must be at least one degree wide</translation>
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
        <source>[%1] The settings are saved again in %2.</source>
        <translation>[%1] The settings are saved again in %2.</translation>
    </message>
    <message>
        <source>[%1] The settings could not be saved in %2 (%3); they are in use, but not yet kept for the next start.</source>
        <translation>[%1] The settings could not be saved in %2 (%3); they are in use, but not yet kept for the next start.</translation>
    </message>
    <message>
        <source>[%1] Records are stored again in %2.</source>
        <translation>[%1] Records are stored again in %2.</translation>
    </message>
    <message>
        <source>[%1] Record pictures are written again in %2.</source>
        <translation>[%1] Record pictures are written again in %2.</translation>
    </message>
    <message>
        <source>[%1] Record pictures cannot be written in %2; records are kept without them.</source>
        <translation>[%1] Record pictures cannot be written in %2; records are kept without them.</translation>
    </message>
    <message>
        <source>[%1] Records cannot be stored in %2.</source>
        <translation>[%1] Records cannot be stored in %2.</translation>
    </message>
    <message>
        <source>The alarm sound cannot be played: %1 (%2).</source>
        <translation>The alarm sound cannot be played: %1 (%2).</translation>
    </message>
    <message>
        <source>[%1] Records cannot be stored in %2: another program has it locked.</source>
        <translation>[%1] Records cannot be stored in %2: another program has it locked.</translation>
    </message>
    <message>
        <source>Records wait: another program has %1 locked; they are stored once it lets go. Waiting records: %2.</source>
        <translation>Records wait: another program has %1 locked; they are stored once it lets go. Waiting records: %2.</translation>
    </message>
    <message>
        <source>The records disk does not answer; waiting records: %1. They are stored once it answers.</source>
        <translation>The records disk does not answer; waiting records: %1. They are stored once it answers.</translation>
    </message>
    <message>
        <source>The records database is free again; the records that waited are being stored.</source>
        <translation>The records database is free again; the records that waited are being stored.</translation>
    </message>
    <message>
        <source>The records disk answers again; the records that waited are being stored.</source>
        <translation>The records disk answers again; the records that waited are being stored.</translation>
    </message>
    <message>
        <source>The memory for waiting records is full: %1 of them are kept without their pictures.</source>
        <translation>The memory for waiting records is full: %1 of them are kept without their pictures.</translation>
    </message>
    <message>
        <source>%1 records could not be kept at all.</source>
        <translation>%1 records could not be kept at all.</translation>
    </message>
    <message>
        <source>[%1] Records cannot be stored: %2 is gone or was replaced.</source>
        <translation>[%1] Records cannot be stored: %2 is gone or was replaced.</translation>
    </message>
    <message>
        <source>[%1] %2 was gone; a new records database was started.</source>
        <translation>[%1] %2 was gone; a new records database was started.</translation>
    </message>
    <message>
        <source>[%1] The records database could not be used; it is kept as %2 and a new one was started.</source>
        <translation>[%1] The records database could not be used; it is kept as %2 and a new one was started.</translation>
    </message>
    <message>
        <source>[%1] The alarm light on %2 works again.</source>
        <translation>[%1] The alarm light on %2 works again.</translation>
    </message>
    <message>
        <source>[%1] Another host answers in the name of %2 at %3 (%4 times so far).</source>
        <translation>[%1] Another host answers in the name of %2 at %3 (%4 times so far).</translation>
    </message>
    <message>
        <source>[%1] %2: %3</source>
        <translation>[%1] %2: %3</translation>
    </message>
    <message>
        <source>[%1] %2: faces are screened again.</source>
        <translation>[%1] %2: faces are screened again.</translation>
    </message>
</context>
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
        <source>Name can&apos;t be empty.</source>
        <translation>Name can&apos;t be empty.</translation>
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
        <source>Device with same serial number can&apos;t be added to different groups.</source>
        <translation>Device with same serial number can&apos;t be added to different groups.</translation>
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
        <source>Change address</source>
        <translation>Change address</translation>
    </message>
    <message>
        <source>Camera %1 (serial number %2) is configured at %3. Move it to %4?</source>
        <translation>Camera %1 (serial number %2) is configured at %3. Move it to %4?</translation>
    </message>
    <message>
        <source>The reply for serial number %1 did not come from %2: the configured camera keeps its address.</source>
        <translation>The reply for serial number %1 did not come from %2: the configured camera keeps its address.</translation>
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
        <source>The configuration file was damaged. It is kept as %1; the settings and devices that could be read from it are used.</source>
        <translation>The configuration file was damaged. It is kept as %1; the settings and devices that could be read from it are used.</translation>
    </message>
    <message>
        <source>The configuration file %1 was damaged and cannot be kept aside, so changes are not saved in this session.</source>
        <translation>The configuration file %1 was damaged and cannot be kept aside, so changes are not saved in this session.</translation>
    </message>
    <message>
        <source>Stored camera passwords cannot be decrypted with the key file %1 (missing or damaged). They are kept as stored; restore the key file to use them again.</source>
        <translation>Stored camera passwords cannot be decrypted with the key file %1 (missing or damaged). They are kept as stored; restore the key file to use them again.</translation>
    </message>
    <message>
        <source>Start-up</source>
        <translation>Start-up</translation>
    </message>
    <message>
        <source>The records database could not be used. It is kept as %1; a new one was started.</source>
        <translation>The records database could not be used. It is kept as %1; a new one was started.</translation>
    </message>
    <message>
        <source>Record pictures are written again in %1.</source>
        <translation>Record pictures are written again in %1.</translation>
    </message>
    <message>
        <source>Record pictures cannot be written in %1 (the disk is full, read-only or damaged). Screening and alarms go on; the records of this time are kept without their pictures.</source>
        <translation>Record pictures cannot be written in %1 (the disk is full, read-only or damaged). Screening and alarms go on; the records of this time are kept without their pictures.</translation>
    </message>
    <message>
        <source>Records are stored again in %1.</source>
        <translation>Records are stored again in %1.</translation>
    </message>
    <message>
        <source>Records cannot be stored in %1 (the disk is full, read-only or damaged). Screening and alarms go on; the records of this time are not kept.</source>
        <translation>Records cannot be stored in %1 (the disk is full, read-only or damaged). Screening and alarms go on; the records of this time are not kept.</translation>
    </message>
    <message>
        <source>Records</source>
        <translation>Records</translation>
    </message>
    <message>
        <source>The configuration file was damaged. It is kept as %1. The settings that could be read from it are used; devices recovered: %2.</source>
        <translation>The configuration file was damaged. It is kept as %1. The settings that could be read from it are used; devices recovered: %2.</translation>
    </message>
    <message>
        <source>Records cannot be stored in %1: another program has the database locked. Screening and alarms go on; the records of this time are not kept. Storing resumes once that program lets it go.</source>
        <translation>Records cannot be stored in %1: another program has the database locked. Screening and alarms go on; the records of this time are not kept. Storing resumes once that program lets it go.</translation>
    </message>
    <message>
        <source>Records cannot be stored: %1 is gone or was replaced, or its disk is not there. Screening and alarms go on; the records of this time are not kept. Storing resumes when that file is back, or in a new database when the program is started again.</source>
        <translation>Records cannot be stored: %1 is gone or was replaced, or its disk is not there. Screening and alarms go on; the records of this time are not kept. Storing resumes when that file is back, or in a new database when the program is started again.</translation>
    </message>
    <message>
        <source>The records database %1 was gone. A new one was started in its place, without the records stored before; records are stored again.</source>
        <translation>The records database %1 was gone. A new one was started in its place, without the records stored before; records are stored again.</translation>
    </message>
    <message>
        <source>The device %1 of group %2 will be deleted.</source>
        <translation>The device %1 of group %2 will be deleted.</translation>
    </message>
    <message>
        <source>The group %1 will be deleted; it has no devices.</source>
        <translation>The group %1 will be deleted; it has no devices.</translation>
    </message>
    <message>
        <source>The group %1 will be deleted with its devices: %2.</source>
        <translation>The group %1 will be deleted with its devices: %2.</translation>
    </message>
    <message>
        <source>Every group will be deleted; there are no devices.</source>
        <translation>Every group will be deleted; there are no devices.</translation>
    </message>
    <message>
        <source>These devices will be deleted: %1.</source>
        <translation>These devices will be deleted: %1.</translation>
    </message>
    <message>
        <source>Every region of %1 will be deleted.</source>
        <translation>Every region of %1 will be deleted.</translation>
    </message>
</context>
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
    <name>NetConfigDialog</name>
    <message>
        <source>Net configuration</source>
        <translation>Net configuration</translation>
    </message>
    <message>
        <source>Use static ip</source>
        <translation>Use static ip</translation>
    </message>
    <message>
        <source>IP address</source>
        <translation>IP address</translation>
    </message>
    <message>
        <source>Subnet mask</source>
        <translation>Subnet mask</translation>
    </message>
    <message>
        <source>Default Gateway</source>
        <translation>Default Gateway</translation>
    </message>
    <message>
        <source>Camera name</source>
        <translation>Camera name</translation>
    </message>
    <message>
        <source>Serial number</source>
        <translation>Serial number</translation>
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
        <source>Invalid ip address.</source>
        <translation>Invalid ip address.</translation>
    </message>
    <message>
        <source>Invalid subnet mask.</source>
        <translation>Invalid subnet mask.</translation>
    </message>
    <message>
        <source>Invalid default gateway.</source>
        <translation>Invalid default gateway.</translation>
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
        <translation>Today&apos;s statistics:</translation>
    </message>
    <message>
        <source>Detect count</source>
        <translation>Total count</translation>
    </message>
    <message>
        <source>Alarm count</source>
        <translation>Abnormal count</translation>
    </message>
    <message>
        <source>Form</source>
        <translation>Form</translation>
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
        <source>Are you sure to clear statistic data? After do that, data can&apos;t be recovered.</source>
        <translation>Are you sure to clear statistic data? After do that,data can&apos;t be recoverred.</translation>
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
    <message>
        <source>No file manager could open the image folder. The images are in:
%1</source>
        <translation>No file manager could open the image folder. The images are in:
%1</translation>
    </message>
    <message>
        <source>The database is busy at the moment; nothing was cleared. Please try again.</source>
        <translation>The database is busy at the moment; nothing was cleared. Please try again.</translation>
    </message>
    <message>
        <source>Fail to clear the statistic data; nothing was cleared.</source>
        <translation>Fail to clear the statistic data; nothing was cleared.</translation>
    </message>
    <message>
        <source>Today&apos;s records of %1 will be deleted.</source>
        <translation>Today&apos;s records of %1 will be deleted.</translation>
    </message>
</context>
<context>
    <name>OnlineDevicesWidget</name>
    <message>
        <source>Modify net parameter</source>
        <translation>Modify net parameter</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>Add All</source>
        <translation>Add All</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Serial number</source>
        <translation>Serial number</translation>
    </message>
    <message>
        <source>MAC</source>
        <translation>MAC</translation>
    </message>
    <message>
        <source>Duration</source>
        <translation>Duration</translation>
    </message>
    <message>
        <source>Use static</source>
        <translation>Use static</translation>
    </message>
    <message>
        <source>IP</source>
        <translation>IP</translation>
    </message>
    <message>
        <source>Netmask</source>
        <translation>Netmask</translation>
    </message>
    <message>
        <source>Gateway</source>
        <translation>Gateway</translation>
    </message>
    <message>
        <source>Online</source>
        <translation>Online</translation>
    </message>
    <message>
        <source>Active</source>
        <translation>Active</translation>
    </message>
    <message>
        <source>Firmware version</source>
        <translation>Firmware version</translation>
    </message>
    <message>
        <source>Sender</source>
        <translation>Sender</translation>
    </message>
    <message>
        <source>No network interface of this computer is up, so no camera can be found on the LAN. Connect the computer to the cameras&apos; network: the search goes on by itself.</source>
        <translation>No network interface of this computer is up, so no camera can be found on the LAN. Connect the computer to the cameras&apos; network: the search goes on by itself.</translation>
    </message>
</context>
<context>
    <name>PaletteDialog</name>
    <message>
        <source>white hot</source>
        <translation>white hot</translation>
    </message>
    <message>
        <source>black hot</source>
        <translation>black hot</translation>
    </message>
    <message>
        <source>iron bow</source>
        <translation>iron bow</translation>
    </message>
    <message>
        <source>rainbow</source>
        <translation>rainbow</translation>
    </message>
    <message>
        <source>glow bow</source>
        <translation>glow bow</translation>
    </message>
    <message>
        <source>autumn</source>
        <translation>autumn</translation>
    </message>
    <message>
        <source>winter</source>
        <translation>winter</translation>
    </message>
    <message>
        <source>hot metal</source>
        <translation>hot metal</translation>
    </message>
    <message>
        <source>jet</source>
        <translation>jet</translation>
    </message>
    <message>
        <source>red saturation</source>
        <translation>red saturation</translation>
    </message>
    <message>
        <source>high contrast</source>
        <translation>high contrast</translation>
    </message>
    <message>
        <source>red hot</source>
        <translation>red hot</translation>
    </message>
    <message>
        <source>Palette</source>
        <translation>Palette</translation>
    </message>
    <message>
        <source>Apply all</source>
        <translation>Apply all</translation>
    </message>
</context>
<context>
    <name>PhotoGallery</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
</context>
<context>
    <name>PhotoShowWidget</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
</context>
<context>
    <name>PlatformSmsWidget</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>Enabled</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Phone</source>
        <translation>Phone</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
</context>
<context>
    <name>PreviewsWidget</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
</context>
<context>
    <name>RoiManager</name>
    <message>
        <source>Add roi</source>
        <translation>Add roi</translation>
    </message>
    <message>
        <source>Max point has already existed.</source>
        <translation>Max point has already existed.</translation>
    </message>
    <message>
        <source>The mask is not stored: with it the masks of %1 leave no room for a face (a free square of %2 pixels), and the camera would screen no one.</source>
        <translation>The mask is not stored: with it the masks of %1 leave no room for a face (a free square of %2 pixels), and the camera would screen no one.</translation>
    </message>
</context>
<context>
    <name>ScreeningValues</name>
    <message>
        <source>alarm threshold</source>
        <translation>alarm threshold</translation>
    </message>
    <message>
        <source>inner-body alarm threshold</source>
        <translation>inner-body alarm threshold</translation>
    </message>
    <message>
        <source>target temperature range</source>
        <translation>target temperature range</translation>
    </message>
    <message>
        <source>automatic threshold</source>
        <translation>automatic threshold</translation>
    </message>
    <message>
        <source>%1: the %2 %3 cannot screen anyone. A temperature a body can read lies between %4 and %5, the lower end first.</source>
        <translation>%1: the %2 %3 cannot screen anyone. A temperature a body can read lies between %4 and %5, the lower end first.</translation>
    </message>
    <message>
        <source>%1: the %2 %3 of the configuration file cannot screen anyone; the built-in %4 is used.</source>
        <translation>%1: the %2 %3 of the configuration file cannot screen anyone; the built-in %4 is used.</translation>
    </message>
    <message>
        <source>%1: the target temperature range %2 holds less than %3 of the surface readings on which the %4 %5 alarms (%6), so feverish faces would get no region. A face becomes a region only when its surface reading lies in the target range.</source>
        <translation>%1: the target temperature range %2 holds less than %3 of the surface readings on which the %4 %5 alarms (%6), so feverish faces would get no region. A face becomes a region only when its surface reading lies in the target range.</translation>
    </message>
    <message>
        <source>%1: the target temperature range %2 of the configuration file holds less than %3 of the surface readings on which the %4 %5 alarms (%6); %7 is used.</source>
        <translation>%1: the target temperature range %2 of the configuration file holds less than %3 of the surface readings on which the %4 %5 alarms (%6); %7 is used.</translation>
    </message>
    <message>
        <source>%1: the %2 %3 ends below a plain fever of %4, and a face that reads above its top does not alarm. Its top must be %4 or more.</source>
        <translation>%1: the %2 %3 ends below a plain fever of %4, and a face that reads above its top does not alarm. Its top must be %4 or more.</translation>
    </message>
    <message>
        <source>%1: the target temperature range %2 leaves out fevers that read %3 where the camera&apos;s ambient reference is %4, so feverish faces would get no region and raise no alarm. At the ambient references a site&apos;s camera meets (%5) these fevers read %6; a face becomes a region only when its reading lies in the target range.</source>
        <translation>%1: the target temperature range %2 leaves out fevers that read %3 where the camera&apos;s ambient reference is %4, so feverish faces would get no region and raise no alarm. At the ambient references a site&apos;s camera meets (%5) these fevers read %6; a face becomes a region only when its reading lies in the target range.</translation>
    </message>
    <message>
        <source>%1: the target temperature range %2 leaves out fevers of %3 where the camera&apos;s ambient reference is %4: there it screens inner-body temperatures of %5 only, and the fevers read %6, so feverish faces would get no region and raise no alarm. At the ambient references a site&apos;s camera meets (%7) these fevers read %8; a face becomes a region only when its surface reading lies in the target range.</source>
        <translation>%1: the target temperature range %2 leaves out fevers of %3 where the camera&apos;s ambient reference is %4: there it screens inner-body temperatures of %5 only, and the fevers read %6, so feverish faces would get no region and raise no alarm. At the ambient references a site&apos;s camera meets (%7) these fevers read %8; a face becomes a region only when its surface reading lies in the target range.</translation>
    </message>
    <message>
        <source>Screens inner-body temperatures up to %1</source>
        <translation>Screens inner-body temperatures up to %1</translation>
    </message>
    <message>
        <source>Screens forehead temperatures up to %1</source>
        <translation>Screens forehead temperatures up to %1</translation>
    </message>
    <message>
        <source>%1: the %2 %3 of the configuration file ends below a plain fever of %4, which would not alarm; the built-in %5 is used.</source>
        <translation>%1: the %2 %3 of the configuration file ends below a plain fever of %4, which would not alarm; the built-in %5 is used.</translation>
    </message>
    <message>
        <source>%1: the target temperature range %2 of the configuration file leaves out fevers of %3 where the camera&apos;s ambient reference is %4, which would raise no alarm; %5 is used, which holds their readings at every ambient reference a site&apos;s camera meets (%6). It screens body temperatures up to %7.</source>
        <translation>%1: the target temperature range %2 of the configuration file leaves out fevers of %3 where the camera&apos;s ambient reference is %4, which would raise no alarm; %5 is used, which holds their readings at every ambient reference a site&apos;s camera meets (%6). It screens body temperatures up to %7.</translation>
    </message>
</context>
<context>
    <name>SerialBase</name>
    <message>
        <source>no port is chosen</source>
        <translation>no port is chosen</translation>
    </message>
    <message>
        <source>it is not a device under /dev</source>
        <translation>it is not a device under /dev</translation>
    </message>
    <message>
        <source>it is not there (unplugged, or known by another name)</source>
        <translation>it is not there (unplugged, or known by another name)</translation>
    </message>
    <message>
        <source>the user %1 may not open it</source>
        <translation>the user %1 may not open it</translation>
    </message>
    <message>
        <source>the user %1 may not open it; add %1 to the group %2 (sudo usermod -aG %2 %1) and log in again</source>
        <translation>the user %1 may not open it; add %1 to the group %2 (sudo usermod -aG %2 %1) and log in again</translation>
    </message>
    <message>
        <source>another program is using it</source>
        <translation>another program is using it</translation>
    </message>
    <message>
        <source>it refuses the line settings (%1)</source>
        <translation>it refuses the line settings (%1)</translation>
    </message>
    <message>
        <source>it stopped taking frames (%1)</source>
        <translation>it stopped taking frames (%1)</translation>
    </message>
    <message>
        <source>The alarm light on %1 cannot be used: %2.</source>
        <translation>The alarm light on %1 cannot be used: %2.</translation>
    </message>
</context>
<context>
    <name>SerialSettingWidget</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>Enabled</translation>
    </message>
    <message>
        <source>Port Name</source>
        <translation>Port Name</translation>
    </message>
    <message>
        <source>Baudrate</source>
        <translation>Baudrate</translation>
    </message>
    <message>
        <source>Parity</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>None</source>
        <translation>None</translation>
    </message>
    <message>
        <source>Odd</source>
        <translation>Odd</translation>
    </message>
    <message>
        <source>Even</source>
        <translation>Even</translation>
    </message>
    <message>
        <source>Mark</source>
        <translation>Mark</translation>
    </message>
    <message>
        <source>Space</source>
        <translation>Space</translation>
    </message>
    <message>
        <source>Data bits</source>
        <translation>Data bits</translation>
    </message>
    <message>
        <source>Flow</source>
        <translation>Flow</translation>
    </message>
    <message>
        <source>Hardware</source>
        <translation>Hardware</translation>
    </message>
    <message>
        <source>Software</source>
        <translation>Software</translation>
    </message>
    <message>
        <source>Stop bits</source>
        <translation>Stop bits</translation>
    </message>
</context>
<context>
    <name>SettingWidget</name>
    <message>
        <source>Reading the values of %1...</source>
        <translation>Reading the values of %1...</translation>
    </message>
    <message>
        <source>Writing to %1...</source>
        <translation>Writing to %1...</translation>
    </message>
    <message>
        <source>Setting</source>
        <translation>Setting</translation>
    </message>
    <message>
        <source>The image saving interval must be a whole number of at least 1.</source>
        <translation>The image saving interval must be a whole number of at least 1.</translation>
    </message>
    <message>
        <source>Fail to open eeligh device.</source>
        <translation>Fail to open eeligh device.</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>External Device</source>
        <translation>External Device</translation>
    </message>
    <message>
        <source>EELink Light</source>
        <translation>EELink Light</translation>
    </message>
    <message>
        <source>Plafrom sms</source>
        <translation>Plafrom sms</translation>
    </message>
    <message>
        <source>Local parameters</source>
        <translation>Local parameters</translation>
    </message>
    <message>
        <source>Enable save image</source>
        <translation>Enable save image</translation>
    </message>
    <message>
        <source>interval</source>
        <translation>interval</translation>
    </message>
    <message>
        <source>sec</source>
        <translation>sec</translation>
    </message>
    <message>
        <source>min</source>
        <translation>min</translation>
    </message>
    <message>
        <source>hour</source>
        <translation>hour</translation>
    </message>
    <message>
        <source>Save image when alarm triggered</source>
        <translation>Save image when alarm triggered</translation>
    </message>
    <message>
        <source>Keep image ratio</source>
        <translation>Keep image ratio</translation>
    </message>
    <message>
        <source>Show roi dialog</source>
        <translation>Show roi dialog</translation>
    </message>
    <message>
        <source>Show colorbar</source>
        <translation>Show colorbar</translation>
    </message>
    <message>
        <source>Show date and time</source>
        <translation>Show date and time</translation>
    </message>
    <message>
        <source>Show camea name</source>
        <translation>Show camea name</translation>
    </message>
    <message>
        <source>Temperature unit</source>
        <translation>Temperature unit</translation>
    </message>
    <message>
        <source>Centigrade</source>
        <translation>Centigrade</translation>
    </message>
    <message>
        <source>Fahrenheit</source>
        <translation>Fahrenheit</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>Chinese</source>
        <translation>Chinese</translation>
    </message>
    <message>
        <source>English</source>
        <translation>English</translation>
    </message>
    <message>
        <source>Parameters</source>
        <translation>Parameters</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>Device</translation>
    </message>
    <message>
        <source>Serial Number</source>
        <translation>Serial Number</translation>
    </message>
    <message>
        <source>Lens Type</source>
        <translation>Lens Type</translation>
    </message>
    <message>
        <source>Resolution</source>
        <translation>Resolution</translation>
    </message>
    <message>
        <source>Device Name</source>
        <translation>Device Name</translation>
    </message>
    <message>
        <source>Local Storage</source>
        <translation>Local Storage</translation>
    </message>
    <message>
        <source>Save MDT</source>
        <translation>Save MDT</translation>
    </message>
    <message>
        <source>Save BMP</source>
        <translation>Save BMP</translation>
    </message>
    <message>
        <source>Start Save BXS</source>
        <translation>Start Save BXS</translation>
    </message>
    <message>
        <source>Start Save AVI</source>
        <translation>Start Save AVI</translation>
    </message>
    <message>
        <source>Configuration</source>
        <translation>Configuration</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>Restore factory default</source>
        <translation>Restore factory default</translation>
    </message>
    <message>
        <source>IO&amp;&amp;Port</source>
        <translation>IO&amp;&amp;Port</translation>
    </message>
    <message>
        <source>Serial Port Settings</source>
        <translation>Serial Port Settings</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>Enabled</translation>
    </message>
    <message>
        <source>None</source>
        <translation>None</translation>
    </message>
    <message>
        <source>Odd</source>
        <translation>Odd</translation>
    </message>
    <message>
        <source>Even</source>
        <translation>Even</translation>
    </message>
    <message>
        <source>Mark</source>
        <translation>Mark</translation>
    </message>
    <message>
        <source>Space</source>
        <translation>Space</translation>
    </message>
    <message>
        <source>Baudrate</source>
        <translation>Baudrate</translation>
    </message>
    <message>
        <source>Data bits</source>
        <translation>Data bits</translation>
    </message>
    <message>
        <source>Parity</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>Stop bits</source>
        <translation>Stop bits</translation>
    </message>
    <message>
        <source>IO Settings</source>
        <translation>IO Settings</translation>
    </message>
    <message>
        <source>Save temperature</source>
        <translation>Save temperature</translation>
    </message>
    <message>
        <source>Save grayscale</source>
        <translation>Save grayscale</translation>
    </message>
    <message>
        <source>Custom</source>
        <translation>Custom</translation>
    </message>
    <message>
        <source>Input action</source>
        <translation>Input action</translation>
    </message>
    <message>
        <source>Alarm temp</source>
        <translation>Alarm temp</translation>
    </message>
    <message>
        <source>FFC Settings</source>
        <translation>FFC Settings</translation>
    </message>
    <message>
        <source>Frames countdown</source>
        <translation>Frames countdown</translation>
    </message>
    <message>
        <source>Trigger temperature</source>
        <translation>Trigger temperature</translation>
    </message>
    <message>
        <source>Video</source>
        <translation>Video</translation>
    </message>
    <message>
        <source>Manual Enlarge</source>
        <translation>Manual Enlarge</translation>
    </message>
    <message>
        <source>White Hot</source>
        <translation>White Hot</translation>
    </message>
    <message>
        <source>Black Hot</source>
        <translation>Black Hot</translation>
    </message>
    <message>
        <source>Iron Bow</source>
        <translation>Iron Bow</translation>
    </message>
    <message>
        <source>Rain Bow</source>
        <translation>Rain Bow</translation>
    </message>
    <message>
        <source>Glow Bow</source>
        <translation>Glow Bow</translation>
    </message>
    <message>
        <source>Autumn</source>
        <translation>Autumn</translation>
    </message>
    <message>
        <source>Winter</source>
        <translation>Winter</translation>
    </message>
    <message>
        <source>Hot Metal</source>
        <translation>Hot Metal</translation>
    </message>
    <message>
        <source>Jet</source>
        <translation>Jet</translation>
    </message>
    <message>
        <source>Red Saturation</source>
        <translation>Red Saturation</translation>
    </message>
    <message>
        <source>High Contrast</source>
        <translation>High Contrast</translation>
    </message>
    <message>
        <source>Center</source>
        <translation>Center</translation>
    </message>
    <message>
        <source>Hot spot</source>
        <translation>Hot spot</translation>
    </message>
    <message>
        <source>Probes</source>
        <translation>Probes</translation>
    </message>
    <message>
        <source>Disable video when transferring image</source>
        <translation>Disable video when transferring image</translation>
    </message>
    <message>
        <source>Show Colorbar</source>
        <translation>Show Colorbar</translation>
    </message>
    <message>
        <source>Temperature 1</source>
        <translation>Temperature 1</translation>
    </message>
    <message>
        <source>Grayscale 1</source>
        <translation>Grayscale 1</translation>
    </message>
    <message>
        <source>Temperature 2</source>
        <translation>Temperature 2</translation>
    </message>
    <message>
        <source>Grayscale 2</source>
        <translation>Grayscale 2</translation>
    </message>
    <message>
        <source>Grascale range</source>
        <translation>Grascale range</translation>
    </message>
    <message>
        <source>Palette</source>
        <translation>Palette</translation>
    </message>
    <message>
        <source>Magnification</source>
        <translation>Magnification</translation>
    </message>
    <message>
        <source>Format</source>
        <translation>Format</translation>
    </message>
    <message>
        <source>Watermark</source>
        <translation>Watermark</translation>
    </message>
    <message>
        <source>DDE</source>
        <translation>DDE</translation>
    </message>
    <message>
        <source>Adjustment</source>
        <translation>Adjustment</translation>
    </message>
    <message>
        <source>Meteorological parameters</source>
        <translation>Meteorological parameters</translation>
    </message>
    <message>
        <source>Atmospheric Transmittance</source>
        <translation>Atmospheric Transmittance</translation>
    </message>
    <message>
        <source>Temperature(C)</source>
        <translation>Temperature(C)</translation>
    </message>
    <message>
        <source>Relative Humidity</source>
        <translation>Relative Humidity</translation>
    </message>
    <message>
        <source>Visibility(km)</source>
        <translation>Visibility(km)</translation>
    </message>
    <message>
        <source>Rainfall Intensity(mm/h)</source>
        <translation>Rainfall Intensity(mm/h)</translation>
    </message>
    <message>
        <source>Snowfall Intensity(mm/h)</source>
        <translation>Snowfall Intensity(mm/h)</translation>
    </message>
    <message>
        <source>Other parameters</source>
        <translation>Other parameters</translation>
    </message>
    <message>
        <source>Reference Emissivity Table</source>
        <translation>Reference Emissivity Table</translation>
    </message>
    <message>
        <source>Ideal blackbody (1.00)</source>
        <translation>Ideal blackbody (1.00)</translation>
    </message>
    <message>
        <source>Human skin (0.98)</source>
        <translation>Human skin (0.98)</translation>
    </message>
    <message>
        <source>Water (0.98)</source>
        <translation>Water (0.98)</translation>
    </message>
    <message>
        <source>Dim black paint (0.97)</source>
        <translation>Dim black paint (0.97)</translation>
    </message>
    <message>
        <source>Ice (0.97)</source>
        <translation>Ice (0.97)</translation>
    </message>
    <message>
        <source>Rough steel (0.96)</source>
        <translation>Rough steel (0.96)</translation>
    </message>
    <message>
        <source>Dim black paper (0.94)</source>
        <translation>Dim black paper (0.94)</translation>
    </message>
    <message>
        <source>Oil paint (0.94)</source>
        <translation>Oil paint (0.94)</translation>
    </message>
    <message>
        <source>Rubber (0.93)</source>
        <translation>Rubber (0.93)</translation>
    </message>
    <message>
        <source>Quartz (0.93)</source>
        <translation>Quartz (0.93)</translation>
    </message>
    <message>
        <source>Frozen earth (0.93)</source>
        <translation>Frozen earth (0.93)</translation>
    </message>
    <message>
        <source>Glass (0.92)</source>
        <translation>Glass (0.92)</translation>
    </message>
    <message>
        <source>Clay (0.91)</source>
        <translation>Clay (0.91)</translation>
    </message>
    <message>
        <source>Wahit paper (0.90)</source>
        <translation>Wahit paper (0.90)</translation>
    </message>
    <message>
        <source>Gloss black paper (0.90)</source>
        <translation>Gloss black paper (0.90)</translation>
    </message>
    <message>
        <source>Ceramic (0.90)</source>
        <translation>Ceramic (0.90)</translation>
    </message>
    <message>
        <source>Oxidative steel (0.88)</source>
        <translation>Oxidative steel (0.88)</translation>
    </message>
    <message>
        <source>White paint (0.87)</source>
        <translation>White paint (0.87)</translation>
    </message>
    <message>
        <source>Gloss black paint (0.87)</source>
        <translation>Gloss black paint (0.87)</translation>
    </message>
    <message>
        <source>Snow (0.80)</source>
        <translation>Snow (0.80)</translation>
    </message>
    <message>
        <source>Oxidative iron (0.74)</source>
        <translation>Oxidative iron (0.74)</translation>
    </message>
    <message>
        <source>Oxidative lead (0.63)</source>
        <translation>Oxidative lead (0.63)</translation>
    </message>
    <message>
        <source>Rough bronze (0.55)</source>
        <translation>Rough bronze (0.55)</translation>
    </message>
    <message>
        <source>Concrete (0.54)</source>
        <translation>Concrete (0.54)</translation>
    </message>
    <message>
        <source>Silver paint (0.31)</source>
        <translation>Silver paint (0.31)</translation>
    </message>
    <message>
        <source>Polished iron (0.28)</source>
        <translation>Polished iron (0.28)</translation>
    </message>
    <message>
        <source>Oxidative aluminium (0.25)</source>
        <translation>Oxidative aluminium (0.25)</translation>
    </message>
    <message>
        <source>Polished chrome (0.10)</source>
        <translation>Polished chrome (0.10)</translation>
    </message>
    <message>
        <source>Polished bronze (0.10)</source>
        <translation>Polished bronze (0.10)</translation>
    </message>
    <message>
        <source>Mercury (0.10)</source>
        <translation>Mercury (0.10)</translation>
    </message>
    <message>
        <source>Polished lead (0.08)</source>
        <translation>Polished lead (0.08)</translation>
    </message>
    <message>
        <source>Rough aluminium (0.07)</source>
        <translation>Rough aluminium (0.07)</translation>
    </message>
    <message>
        <source>Polished aluminium (0.05)</source>
        <translation>Polished aluminium (0.05)</translation>
    </message>
    <message>
        <source>Nickel (0.05)</source>
        <translation>Nickel (0.05)</translation>
    </message>
    <message>
        <source>Tungsten (0.05)</source>
        <translation>Tungsten (0.05)</translation>
    </message>
    <message>
        <source>Polished tin (0.05)</source>
        <translation>Polished tin (0.05)</translation>
    </message>
    <message>
        <source>Feature parameter1</source>
        <translation>Feature parameter1</translation>
    </message>
    <message>
        <source>Feature parameter2</source>
        <translation>Feature parameter2</translation>
    </message>
    <message>
        <source>Global Emissivity</source>
        <translation>Global Emissivity</translation>
    </message>
    <message>
        <source>Window Transmittance</source>
        <translation>Window Transmittance</translation>
    </message>
    <message>
        <source>Target Distance(m)</source>
        <translation>Target Distance(m)</translation>
    </message>
    <message>
        <source>Network</source>
        <translation>Network</translation>
    </message>
    <message>
        <source>Use static</source>
        <translation>Use static</translation>
    </message>
    <message>
        <source>Use multicast</source>
        <translation>Use multicast</translation>
    </message>
    <message>
        <source>IP address</source>
        <translation>IP address</translation>
    </message>
    <message>
        <source>Multicast address</source>
        <translation>Multicast address</translation>
    </message>
    <message>
        <source>Netmask</source>
        <translation>Netmask</translation>
    </message>
    <message>
        <source>Gateway</source>
        <translation>Gateway</translation>
    </message>
    <message>
        <source>Visible IP</source>
        <translation>Visible IP</translation>
    </message>
    <message>
        <source>Visible</source>
        <translation>Visible</translation>
    </message>
    <message>
        <source>Brightness</source>
        <translation>Brightness</translation>
    </message>
    <message>
        <source>verify</source>
        <translation>verify</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not an IP address.</source>
        <translation>&quot;%1&quot; is not an IP address.</translation>
    </message>
    <message>
        <source>Change address</source>
        <translation>Change address</translation>
    </message>
    <message>
        <source>Change the address of %1 from %2 to %3?</source>
        <translation>Change the address of %1 from %2 to %3?</translation>
    </message>
    <message>
        <source>The image saving interval %1 %2 is longer than the longest one, %3 days: images are saved every %3 days.</source>
        <translation>The image saving interval %1 %2 is longer than the longest one, %3 days: images are saved every %3 days.</translation>
    </message>
    <message>
        <source>Nothing was written: %1 cannot be reached.</source>
        <translation>Nothing was written: %1 cannot be reached.</translation>
    </message>
    <message>
        <source>The camera of %1 did not take the %2 settings.</source>
        <translation>The camera of %1 did not take the %2 settings.</translation>
    </message>
    <message>
        <source>it must not be empty</source>
        <translation>it must not be empty</translation>
    </message>
    <message>
        <source>it must be above %1</source>
        <translation>it must be above %1</translation>
    </message>
    <message>
        <source>it must be at least %1</source>
        <translation>it must be at least %1</translation>
    </message>
    <message>
        <source>frame divider</source>
        <translation>frame divider</translation>
    </message>
    <message>
        <source>it must be 1, 2, 4, 8 or 16</source>
        <translation>it must be 1, 2, 4, 8 or 16</translation>
    </message>
    <message>
        <source>The camera of %1 does not take %2 %3: %4. Nothing was sent.</source>
        <translation>The camera of %1 does not take %2 %3: %4. Nothing was sent.</translation>
    </message>
    <message>
        <source>%1 %2 (%3)</source>
        <translation>%1 %2 (%3)</translation>
    </message>
    <message>
        <source>These values lie outside what is usual:
%1
Send them to %2 anyway?</source>
        <translation>These values lie outside what is usual:
%1
Send them to %2 anyway?</translation>
    </message>
    <message>
        <source>a station has %1 to %2</source>
        <translation>a station has %1 to %2</translation>
    </message>
    <message>
        <source>skin reads true with about %1 to %2</source>
        <translation>skin reads true with about %1 to %2</translation>
    </message>
</context>
<context>
    <name>Startup</name>
    <message>
        <source>Cannot work in the data folder %1.</source>
        <translation>Cannot work in the data folder %1.</translation>
    </message>
    <message>
        <source>Pyrosight already runs in %1 (process %2 on %3). This copy ends and leaves the folder to it.</source>
        <translation>Pyrosight already runs in %1 (process %2 on %3). This copy ends and leaves the folder to it.</translation>
    </message>
    <message>
        <source>Pyrosight cannot hold the folder %1 (%2) and does not run on it, since another copy could then run there too.</source>
        <translation>Pyrosight cannot hold the folder %1 (%2) and does not run on it, since another copy could then run there too.</translation>
    </message>
    <message>
        <source>Pyrosight already runs in %1. This copy ends and leaves the folder to it.</source>
        <translation>Pyrosight already runs in %1. This copy ends and leaves the folder to it.</translation>
    </message>
    <message>
        <source>The lock file %1 is a link or not a lock file of Pyrosight. Pyrosight leaves it as it is and does not run; remove it to start.</source>
        <translation>The lock file %1 is a link or not a lock file of Pyrosight. Pyrosight leaves it as it is and does not run; remove it to start.</translation>
    </message>
    <message>
        <source>Another Pyrosight already stores its records in %1. This copy ends and leaves them to it.</source>
        <translation>Another Pyrosight already stores its records in %1. This copy ends and leaves them to it.</translation>
    </message>
    <message>
        <source>Another Pyrosight already stores its records in %1 (process %2 on %3). This copy ends and leaves them to it.</source>
        <translation>Another Pyrosight already stores its records in %1 (process %2 on %3). This copy ends and leaves them to it.</translation>
    </message>
</context>
<context>
    <name>TowerIrControl</name>
    <message>
        <source>The platform&apos;s name %1 could not be looked up.</source>
        <translation>The platform&apos;s name %1 could not be looked up.</translation>
    </message>
    <message>
        <source>No answer from the platform at %1.</source>
        <translation>No answer from the platform at %1.</translation>
    </message>
    <message>
        <source>The platform at %1 refused the login of &quot;%2&quot;.</source>
        <translation>The platform at %1 refused the login of &quot;%2&quot;.</translation>
    </message>
    <message>
        <source>The platform at %1 asks for a password.</source>
        <translation>The platform at %1 asks for a password.</translation>
    </message>
    <message>
        <source>The camera of %1 did not take the compensation.</source>
        <translation>The camera of %1 did not take the compensation.</translation>
    </message>
    <message>
        <source>Get transfer interval fail</source>
        <translation>Get transfer interval fail</translation>
    </message>
    <message>
        <source>Get alarm interval fail</source>
        <translation>Get alarm interval fail</translation>
    </message>
    <message>
        <source>Setting transfer interval fail</source>
        <translation>Setting transfer interval fail</translation>
    </message>
    <message>
        <source>Setting alarm interval fail</source>
        <translation>Setting alarm interval fail</translation>
    </message>
</context>
<context>
    <name>TowerIrWidget</name>
    <message>
        <source>No measured file since %1</source>
        <translation>No measured file since %1</translation>
    </message>
    <message>
        <source>No measured file</source>
        <translation>No measured file</translation>
    </message>
    <message>
        <source>Not playing</source>
        <translation>Not playing</translation>
    </message>
    <message>
        <source>The records database did not register the device.</source>
        <translation>The records database did not register the device.</translation>
    </message>
</context>
<context>
    <name>UserDialog</name>
    <message>
        <source>User Info</source>
        <translation>User information</translation>
    </message>
    <message>
        <source>User name</source>
        <translation>User name</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>Repeat password</source>
        <translation>Repeat password</translation>
    </message>
    <message>
        <source>User type</source>
        <translation>User type</translation>
    </message>
    <message>
        <source>Phone</source>
        <translation>Phone</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>Email</translation>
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
        <source>nameError</source>
        <translation>Name error</translation>
    </message>
    <message>
        <source>Please check the user name.</source>
        <translation>Please check user name.</translation>
    </message>
    <message>
        <source>User name has been already existed.</source>
        <translation>User name has been already existed!</translation>
    </message>
    <message>
        <source>passwordError</source>
        <translation>Password error</translation>
    </message>
    <message>
        <source>Please check the repeated password.</source>
        <translation>Password is not the same as the first!</translation>
    </message>
    <message>
        <source>addUserFail</source>
        <translation>Add user fail</translation>
    </message>
    <message>
        <source>updateUserFail</source>
        <translation>Update user fail</translation>
    </message>
    <message>
        <source>Fail to add new user.</source>
        <translation>Fail to add new user.</translation>
    </message>
    <message>
        <source>Fail to update user information.</source>
        <translation>Fail to update user information!</translation>
    </message>
</context>
<context>
    <name>UserManagerWidget</name>
    <message>
        <source>Add</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>User Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>Phone</source>
        <translation>Phone</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>Email</translation>
    </message>
    <message>
        <source>Created</source>
        <translation>Created</translation>
    </message>
    <message>
        <source>Last Login</source>
        <translation>Last login</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Description</translation>
    </message>
    <message>
        <source>Password verification</source>
        <translation>Password verification</translation>
    </message>
    <message>
        <source>Password error.</source>
        <translation>Password error!</translation>
    </message>
    <message>
        <source>Delete user</source>
        <translation>Delete user</translation>
    </message>
    <message>
        <source>Are you sure to delete selected user?</source>
        <translation>Are you sure to delete selected user?</translation>
    </message>
    <message>
        <source>User verification</source>
        <translation>User verification</translation>
    </message>
    <message>
        <source>User does not exist!</source>
        <translation>User doesn&apos;t exist!</translation>
    </message>
    <message>
        <source>Please enter the supervisor&apos;s password</source>
        <translation>Please enter the supervisor&apos;s password.</translation>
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
        <source>The supervisor &quot;admin&quot; still has the built-in password of a new installation. Change it: select admin, click Update and enter a new password twice.</source>
        <translation>The supervisor &quot;admin&quot; still has the built-in password of a new installation. Change it: select admin, click Update and enter a new password twice.</translation>
    </message>
    <message>
        <source>Checking the supervisor&apos;s password...</source>
        <translation>Checking the supervisor&apos;s password...</translation>
    </message>
    <message>
        <source>Database busy</source>
        <translation>Database busy</translation>
    </message>
    <message>
        <source>The database is busy at the moment; nothing was changed. Please try again.</source>
        <translation>The database is busy at the moment; nothing was changed. Please try again.</translation>
    </message>
    <message>
        <source>Fail to delete the selected users.</source>
        <translation>Fail to delete the selected users.</translation>
    </message>
</context>
<context>
    <name>UserRanks</name>
    <message>
        <source>Common User</source>
        <translation>Commnon user</translation>
    </message>
    <message>
        <source>Senior User</source>
        <translation>Senior user</translation>
    </message>
    <message>
        <source>Super User</source>
        <translation>Super user</translation>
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
</TS>
