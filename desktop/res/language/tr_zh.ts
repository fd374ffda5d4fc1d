<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>MainWindow</name>
    <message>
        <source>Pyrosight</source>
        <translation>热像测温</translation>
    </message>
    <message>
        <source>Pyrosight human</source>
        <translation>热像人体测温</translation>
    </message>
    <message>
        <source>default</source>
        <translation>默认</translation>
    </message>
    <message>
        <source>Start-up</source>
        <translation>启动</translation>
    </message>
    <message>
        <source>The configuration file was damaged. It is kept as %1; the settings and devices that could be read from it are used.</source>
        <translation>配置文件已损坏，原文件保存为 %1；已使用其中可读取的设置和设备。</translation>
    </message>
    <message>
        <source>The configuration file %1 was damaged and cannot be kept aside, so changes are not saved in this session.</source>
        <translation>配置文件 %1 已损坏且无法另存，本次运行中的更改不会保存。</translation>
    </message>
    <message>
        <source>Stored camera passwords cannot be decrypted with the key file %1 (missing or damaged). They are kept as stored; restore the key file to use them again.</source>
        <translation>无法用密钥文件 %1 解密已保存的相机密码（文件丢失或损坏）。密码按原样保留；恢复密钥文件后即可再次使用。</translation>
    </message>
    <message>
        <source>preview</source>
        <translation>预览</translation>
    </message>
    <message>
        <source>online</source>
        <translation>设备</translation>
    </message>
    <message>
        <source>cruise</source>
        <translation>巡航</translation>
    </message>
    <message>
        <source>user</source>
        <translation>用户</translation>
    </message>
    <message>
        <source>setting</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>about</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>添加</translation>
    </message>
    <message>
        <source>Modify</source>
        <translation>修改</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Emissivity</source>
        <translation>发射率</translation>
    </message>
    <message>
        <source>Alarm Temp.</source>
        <translation>报警温度</translation>
    </message>
    <message>
        <source>Add device</source>
        <translation>添加设备</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>播放</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>PlayAll</source>
        <translation>全部播放</translation>
    </message>
    <message>
        <source>StopAll</source>
        <translation>全部停止</translation>
    </message>
    <message>
        <source>DeleteAll</source>
        <translation>全部删除</translation>
    </message>
    <message>
        <source>Add group</source>
        <translation>添加分组</translation>
    </message>
    <message>
        <source>Delete all</source>
        <translation>全部删除</translation>
    </message>
    <message>
        <source>Edit roi</source>
        <translation>编辑区域</translation>
    </message>
    <message>
        <source>Add max roi</source>
        <translation>添加最高温区域</translation>
    </message>
    <message>
        <source>History data</source>
        <translation>历史数据</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>刷新</translation>
    </message>
    <message>
        <source>Start record</source>
        <translation>开始录像</translation>
    </message>
    <message>
        <source>Stop record</source>
        <translation>停止录像</translation>
    </message>
    <message>
        <source>Snapshot</source>
        <translation>抓图</translation>
    </message>
    <message>
        <source>verify</source>
        <translation>校验</translation>
    </message>
    <message>
        <source>SN:</source>
        <translation>序列号:</translation>
    </message>
    <message>
        <source>IP addr:</source>
        <translation>IP地址:</translation>
    </message>
    <message>
        <source>Human setting</source>
        <translation>人体设置</translation>
    </message>
    <message>
        <source>Create group</source>
        <translation>创建分组</translation>
    </message>
    <message>
        <source>Please input group name</source>
        <translation>请输入分组名称</translation>
    </message>
    <message>
        <source>Name can't be empty.</source>
        <translation>名称不能为空。</translation>
    </message>
    <message>
        <source>Name has already existed.</source>
        <translation>名称已存在。</translation>
    </message>
    <message>
        <source>Create group failed</source>
        <translation>创建分组失败</translation>
    </message>
    <message>
        <source>Device with same serial number can't be added to different groups.</source>
        <translation>相同序列号的设备不能添加到不同分组。</translation>
    </message>
    <message>
        <source>Serial number has already existed.</source>
        <translation>序列号已存在。</translation>
    </message>
    <message>
        <source>Infrared ip address has already existed.</source>
        <translation>红外IP地址已存在。</translation>
    </message>
    <message>
        <source>Nothing has been selected.</source>
        <translation>未选择任何项。</translation>
    </message>
    <message>
        <source>Are you sure to delete current item?</source>
        <translation>确定删除当前项吗？</translation>
    </message>
    <message>
        <source>Delete all devices</source>
        <translation>删除所有设备</translation>
    </message>
    <message>
        <source>Are you sure to delete all added devices?</source>
        <translation>确定删除所有已添加的设备吗？</translation>
    </message>
    <message>
        <source>Exit application</source>
        <translation>退出程序</translation>
    </message>
    <message>
        <source>Are you sure to exit application?</source>
        <translation>确定退出程序吗？</translation>
    </message>
    <message>
        <source>Humanbody setting</source>
        <translation>人体设置</translation>
    </message>
    <message>
        <source>No device selected!</source>
        <translation>未选择设备！</translation>
    </message>
    <message>
        <source>Fail to login ir device!</source>
        <translation>红外设备登录失败！</translation>
    </message>
    <message>
        <source>Recording</source>
        <translation>录像</translation>
    </message>
    <message>
        <source>Fail to start recording</source>
        <translation>启动录像失败</translation>
    </message>
    <message>
        <source>Fail to start ir recording</source>
        <translation>启动红外录像失败</translation>
    </message>
    <message>
        <source>Fail to start vis recording</source>
        <translation>启动可见光录像失败</translation>
    </message>
    <message>
        <source>Delete all rois</source>
        <translation>删除所有区域</translation>
    </message>
    <message>
        <source>Are you sure to delete all added rois?</source>
        <translation>确定删除所有已添加的区域吗？</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
</context>
<context>
    <name>Util</name>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>是</translation>
    </message>
    <message>
        <source>No</source>
        <translation>否</translation>
    </message>
</context>
<context>
    <name>AddEditDeviceDialog</name>
    <message>
        <source>Add device</source>
        <translation>添加设备</translation>
    </message>
    <message>
        <source>Modify device</source>
        <translation>修改设备</translation>
    </message>
    <message>
        <source>Through cloud platform</source>
        <translation>通过云平台</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>IP addr:</source>
        <translation>IP地址:</translation>
    </message>
    <message>
        <source>SN:</source>
        <translation>序列号:</translation>
    </message>
    <message>
        <source>Nothing has been selected.</source>
        <translation>未选择任何项。</translation>
    </message>
    <message>
        <source>Name can't be empty.</source>
        <translation>名称不能为空。</translation>
    </message>
    <message>
        <source>Name has already existed.</source>
        <translation>名称已存在。</translation>
    </message>
    <message>
        <source>Invalid ip address.</source>
        <translation>IP地址无效。</translation>
    </message>
    <message>
        <source>Infrared ip address has already existed.</source>
        <translation>红外IP地址已存在。</translation>
    </message>
    <message>
        <source>verify</source>
        <translation>校验</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Humanbody setting</source>
        <translation>人体设置</translation>
    </message>
    <message>
        <source>No device selected!</source>
        <translation>未选择设备！</translation>
    </message>
    <message>
        <source>Fail to login ir device!</source>
        <translation>红外设备登录失败！</translation>
    </message>
</context>
<context>
    <name>HumanbodyDialog</name>
    <message>
        <source>Humanbody</source>
        <translation>人体</translation>
    </message>
    <message>
        <source>Temperature mode</source>
        <translation>测温模式</translation>
    </message>
    <message>
        <source>ForeHead</source>
        <translation>额温</translation>
    </message>
    <message>
        <source>InnerBody</source>
        <translation>体温</translation>
    </message>
    <message>
        <source>Alarm thresh</source>
        <translation>报警阈值</translation>
    </message>
    <message>
        <source>Compensate</source>
        <translation>补偿</translation>
    </message>
    <message>
        <source>Target temp</source>
        <translation>目标温度</translation>
    </message>
    <message>
        <source>Min duration</source>
        <translation>最短时长</translation>
    </message>
    <message>
        <source>Sec</source>
        <translation>秒</translation>
    </message>
    <message>
        <source>Min area</source>
        <translation>最小面积</translation>
    </message>
    <message>
        <source>Min stable frame</source>
        <translation>最少稳定帧</translation>
    </message>
    <message>
        <source>Detect effect</source>
        <translation>检测效果</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>低</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>中</translation>
    </message>
    <message>
        <source>High</source>
        <translation>高</translation>
    </message>
    <message>
        <source>Hor detect line</source>
        <translation>水平检测线</translation>
    </message>
    <message>
        <source>Ver detect line</source>
        <translation>垂直检测线</translation>
    </message>
    <message>
        <source>Auto thresh</source>
        <translation>自动阈值</translation>
    </message>
    <message>
        <source>Show device list</source>
        <translation>显示设备列表</translation>
    </message>
    <message>
        <source>Show statistic</source>
        <translation>显示统计</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>应用</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Apply fail</source>
        <translation>应用失败</translation>
    </message>
    <message>
        <source>Apply parameter fail!</source>
        <translation>参数应用失败！</translation>
    </message>
    <message>
        <source>Verify fail</source>
        <translation>校验失败</translation>
    </message>
    <message>
        <source>Invalid parameter</source>
        <translation>参数无效</translation>
    </message>
</context>
<context>
    <name>SerialSettingWidget</name>
    <message>
        <source>Form</source>
        <translation>窗体</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>启用</translation>
    </message>
    <message>
        <source>Port Name</source>
        <translation>端口</translation>
    </message>
    <message>
        <source>Baudrate</source>
        <translation>波特率</translation>
    </message>
    <message>
        <source>Parity</source>
        <translation>校验位</translation>
    </message>
    <message>
        <source>Data bits</source>
        <translation>数据位</translation>
    </message>
    <message>
        <source>Flow</source>
        <translation>流控</translation>
    </message>
    <message>
        <source>Stop bits</source>
        <translation>停止位</translation>
    </message>
    <message>
        <source>None</source>
        <translation>无</translation>
    </message>
    <message>
        <source>Odd</source>
        <translation>奇校验</translation>
    </message>
    <message>
        <source>Even</source>
        <translation>偶校验</translation>
    </message>
    <message>
        <source>Mark</source>
        <translation>标记</translation>
    </message>
    <message>
        <source>Space</source>
        <translation>空格</translation>
    </message>
    <message>
        <source>Hardware</source>
        <translation>硬件</translation>
    </message>
    <message>
        <source>Software</source>
        <translation>软件</translation>
    </message>
</context>
<context>
    <name>ObjectCounterWidget</name>
    <message>
        <source>Daily statistic:</source>
        <translation>今日统计信息：</translation>
    </message>
    <message>
        <source>Detect count</source>
        <translation>检测人次</translation>
    </message>
    <message>
        <source>Alarm count</source>
        <translation>异常人次</translation>
    </message>
</context>
<context>
    <name>ObjectStatisticWidget</name>
    <message>
        <source>Human statistic</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>Show data</source>
        <translation>统计表</translation>
    </message>
    <message>
        <source>Show chart</source>
        <translation>统计图</translation>
    </message>
    <message>
        <source>Image folder</source>
        <translation>进入图库</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>清除数据</translation>
    </message>
    <message>
        <source>Alarm info</source>
        <translation>异常信息</translation>
    </message>
    <message>
        <source>Clear statistic data</source>
        <translation>清除数据</translation>
    </message>
    <message>
        <source>Are you sure to clear statistic data? After do that, data can't be recovered.</source>
        <translation>确定清除今天的统计数据嘛？清除的数据将不可恢复。</translation>
    </message>
    <message>
        <source>History data</source>
        <translation>历史数据</translation>
    </message>
    <message>
        <source>The history viewer is not installed: %1 was not found.
It is a separate program that reads the records database; it is not part of this system.</source>
        <translation>未安装历史数据查看程序：找不到 %1。
它是读取记录数据库的独立程序，不属于本系统。</translation>
    </message>
</context>
<!-- live-view tool menu, alarm log strip, about window -->
<context>
    <name>MenuWidget</name>
    <message>
        <source>Form</source>
        <translation>窗体</translation>
    </message>
    <message>
        <source>point</source>
        <translation>点</translation>
    </message>
    <message>
        <source>max point</source>
        <translation>最高温点</translation>
    </message>
    <message>
        <source>line</source>
        <translation>线</translation>
    </message>
    <message>
        <source>rectangle</source>
        <translation>矩形</translation>
    </message>
    <message>
        <source>ellipse</source>
        <translation>椭圆</translation>
    </message>
    <message>
        <source>polygon</source>
        <translation>多边形</translation>
    </message>
    <message>
        <source>Mask setting</source>
        <translation>屏蔽区域设置</translation>
    </message>
    <message>
        <source>auto focus</source>
        <translation>自动调焦</translation>
    </message>
    <message>
        <source>palette</source>
        <translation>调色板</translation>
    </message>
    <message>
        <source>alarm log</source>
        <translation>报警日志</translation>
    </message>
    <message>
        <source>mute alarm</source>
        <translation>报警静音</translation>
    </message>
</context>
<context>
    <name>LogWidget</name>
    <message>
        <source>Form</source>
        <translation>窗体</translation>
    </message>
    <message>
        <source>[%1] [rank %2] %3 triggered alarm at %4, temperature is %5 (ip = %6).</source>
        <translation>[%1] [等级 %2] %3 在 %4 触发报警，温度为 %5 (ip = %6)。</translation>
    </message>
    <message>
        <source>The alarm sound cannot be played: %1 (%2).</source>
        <translation>无法播放报警声音：%1（%2）。</translation>
    </message>
</context>
<context>
    <name>AboutUsWidget</name>
    <message>
        <source>Form</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>SW Version:</source>
        <translation>软件版本:</translation>
    </message>
    <message>
        <source>DB Version:</source>
        <translation>数据库版本:</translation>
    </message>
    <message>
        <source>Max device:</source>
        <translation>最大设备数:</translation>
    </message>
    <message>
        <source>Compile time:</source>
        <translation>编译时间:</translation>
    </message>
    <message>
        <source>Copyright:</source>
        <translation>版权所有:</translation>
    </message>
    <message>
        <source>Home page:</source>
        <translation>官方网站:</translation>
    </message>
    <message>
        <source>More info</source>
        <translation>更多信息</translation>
    </message>
    <message>
        <source>Pyrosight Technology Co., Ltd.</source>
        <translation>热视科技有限公司</translation>
    </message>
</context>
<context>
    <name>UserManagerWidget</name>
    <message>
        <source>The supervisor &quot;admin&quot; still has the built-in password of a new installation. Change it: select admin, click Update and enter a new password twice.</source>
        <translation>超级用户“admin”仍在使用新安装时的内置密码。请修改：选中 admin，点击“更新”，并输入两次新密码。</translation>
    </message>
</context>
</TS>
