<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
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
    <message>
        <source>4.1.5 (人体检测版) </source>
        <translation>4.1.5 (人体检测版) </translation>
    </message>
</context>
<context>
    <name>AddEditDeviceDialog</name>
    <message>
        <source>IP addr:</source>
        <translation>IP地址:</translation>
    </message>
    <message>
        <source>SN:</source>
        <translation>序列号:</translation>
    </message>
    <message>
        <source>Name can&apos;t be empty.</source>
        <translation>名称不能为空。</translation>
    </message>
    <message>
        <source>Name has already existed.</source>
        <translation>名称已存在。</translation>
    </message>
    <message>
        <source>verify</source>
        <translation>校验</translation>
    </message>
    <message>
        <source>Add/Edit device</source>
        <translation>添加/编辑设备</translation>
    </message>
    <message>
        <source>sec</source>
        <translation>秒</translation>
    </message>
    <message>
        <source>min</source>
        <translation>分</translation>
    </message>
    <message>
        <source>hour</source>
        <translation>时</translation>
    </message>
    <message>
        <source>digitsAndLetter</source>
        <translation>数字和字母</translation>
    </message>
    <message>
        <source>Sync</source>
        <translation>同步</translation>
    </message>
    <message>
        <source>ir only</source>
        <translation>仅红外</translation>
    </message>
    <message>
        <source>ir vis pip</source>
        <translation>红外可见光画中画</translation>
    </message>
    <message>
        <source>ir vis blend</source>
        <translation>红外可见光融合</translation>
    </message>
    <message>
        <source>ir vis beside</source>
        <translation>红外可见光并列</translation>
    </message>
    <message>
        <source>vis only</source>
        <translation>仅可见光</translation>
    </message>
    <message>
        <source>temperature</source>
        <translation>温度</translation>
    </message>
    <message>
        <source>video</source>
        <translation>视频</translation>
    </message>
    <message>
        <source>mixer</source>
        <translation>混合</translation>
    </message>
    <message>
        <source>Apply all</source>
        <translation>应用到全部</translation>
    </message>
    <message>
        <source>Pulse transfer</source>
        <translation>脉冲传输</translation>
    </message>
    <message>
        <source>Connect to cindra</source>
        <translation>连接 cindra</translation>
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
        <translation>名称:</translation>
    </message>
    <message>
        <source>Display:</source>
        <translation>显示:</translation>
    </message>
    <message>
        <source>Infrared</source>
        <translation>红外</translation>
    </message>
    <message>
        <source>CmdPort:</source>
        <translation>命令端口:</translation>
    </message>
    <message>
        <source>ImgPort:</source>
        <translation>图像端口:</translation>
    </message>
    <message>
        <source>Interval:</source>
        <translation>间隔:</translation>
    </message>
    <message>
        <source>User name:</source>
        <translation>用户名:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>密码:</translation>
    </message>
    <message>
        <source>Network transfer interval</source>
        <translation>网络传输间隔</translation>
    </message>
    <message>
        <source>Network alarm interval</source>
        <translation>网络报警间隔</translation>
    </message>
    <message>
        <source>Visible</source>
        <translation>可见光</translation>
    </message>
    <message>
        <source>Brand:</source>
        <translation>品牌:</translation>
    </message>
    <message>
        <source>Crop:</source>
        <translation>裁剪:</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Fail to get information from config file.</source>
        <translation>无法从配置文件读取信息。</translation>
    </message>
    <message>
        <source>Ir ip can&apos;t be empty.</source>
        <translation>红外IP不能为空。</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not an IP address.</source>
        <translation>“%1”不是有效的 IP 地址。</translation>
    </message>
    <message>
        <source>The name &quot;%1&quot; has %2 characters; a device name has at most %3.</source>
        <translation>名称“%1”有 %2 个字符；设备名称最多 %3 个字符。</translation>
    </message>
    <message>
        <source>The name &quot;%1&quot; takes %2 bytes in the camera, which keeps at most %3: with Sync it would be cut there. Shorten the name or clear Sync.</source>
        <translation>名称“%1”在相机中占 %2 个字节，相机最多保存 %3 个字节：勾选同步时名称会在相机中被截断。请缩短名称或取消同步。</translation>
    </message>
    <message>
        <source>The infrared address %1 is already the address of &quot;%2&quot; (group %3).</source>
        <translation>红外地址 %1 已是“%2”（分组 %3）的地址。</translation>
    </message>
</context>
<context>
    <name>AddEditRoi</name>
    <message>
        <source>Add/Edit roi</source>
        <translation>添加/编辑区域</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Coordinate</source>
        <translation>坐标</translation>
    </message>
    <message>
        <source>AlarmRange1</source>
        <translation>报警范围1</translation>
    </message>
    <message>
        <source>-</source>
        <translation>-</translation>
    </message>
    <message>
        <source>AlarmRange2</source>
        <translation>报警范围2</translation>
    </message>
    <message>
        <source>AlarmMode</source>
        <translation>报警模式</translation>
    </message>
    <message>
        <source>Max</source>
        <translation>最高</translation>
    </message>
    <message>
        <source>Min</source>
        <translation>最低</translation>
    </message>
    <message>
        <source>Emissivity</source>
        <translation>发射率</translation>
    </message>
    <message>
        <source>SampleRate</source>
        <translation>采样率</translation>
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
        <translation>下次不再显示此对话框。</translation>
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
        <source>Roi</source>
        <translation>区域</translation>
    </message>
    <message>
        <source>Name can&apos;t be empty.</source>
        <translation>名称不能为空。</translation>
    </message>
    <message>
        <source>Name is invalid.</source>
        <translation>名称无效。</translation>
    </message>
    <message>
        <source>Name has already been existed.</source>
        <translation>名称已存在。</translation>
    </message>
    <message>
        <source>Value is invalid.</source>
        <translation>数值无效。</translation>
    </message>
    <message>
        <source>%1: the low bound %2 must be below the high bound %3.</source>
        <translation>%1：下限 %2 必须低于上限 %3。</translation>
    </message>
</context>
<context>
    <name>BaseWidget</name>
    <message>
        <source>Play</source>
        <translation>播放</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>Snapshot</source>
        <translation>抓拍</translation>
    </message>
    <message>
        <source>Save file</source>
        <translation>保存文件</translation>
    </message>
    <message>
        <source>Fail to save file.</source>
        <translation>保存文件失败。</translation>
    </message>
</context>
<context>
    <name>BrxIrControl</name>
    <message>
        <source>Save path</source>
        <translation>保存路径</translation>
    </message>
    <message>
        <source>Save path: </source>
        <translation>保存路径: </translation>
    </message>
    <message>
        <source>Save fail</source>
        <translation>保存失败</translation>
    </message>
    <message>
        <source>Save infrared fail!</source>
        <translation>保存红外图像失败！</translation>
    </message>
    <message>
        <source>Faces are not screened: the detector model %1 is missing.</source>
        <translation>未进行人脸筛查：检测模型 %1 不存在。</translation>
    </message>
    <message>
        <source>Faces are not screened: the detector model %1 cannot be used (error %2).</source>
        <translation>未进行人脸筛查：检测模型 %1 无法使用（错误 %2）。</translation>
    </message>
    <message>
        <source>Faces are not screened: the detector model %1 came after this camera started; play it again to screen faces.</source>
        <translation>未筛查人脸：检测模型 %1 在此摄像机开始播放后才放入；请重新播放以筛查人脸。</translation>
    </message>
</context>
<context>
    <name>BrxIrWidget</name>
    <message>
        <source>Enable stretch</source>
        <translation>启用拉伸</translation>
    </message>
    <message>
        <source>(group)</source>
        <translation>(分组)</translation>
    </message>
    <message>
        <source>Delete Roi</source>
        <translation>删除区域</translation>
    </message>
    <message>
        <source>Disable stretch</source>
        <translation>停用拉伸</translation>
    </message>
    <message>
        <source>Reconnecting...</source>
        <translation>正在重新连接...</translation>
    </message>
    <message>
        <source>No picture since %1</source>
        <translation>自 %1 起无画面</translation>
    </message>
    <message>
        <source>No picture</source>
        <translation>无画面</translation>
    </message>
    <message>
        <source>Click to add corners; a double-click, a right-click or Esc closes the shape.</source>
        <translation>单击添加顶点；双击、右击或按 Esc 闭合图形。</translation>
    </message>
</context>
<context>
    <name>BrxVisControl</name>
    <message>
        <source>Save path</source>
        <translation>保存路径</translation>
    </message>
    <message>
        <source>Save path: </source>
        <translation>保存路径: </translation>
    </message>
</context>
<context>
    <name>BrxVisWidget</name>
    <message>
        <source>No visible picture since %1</source>
        <translation>自 %1 起无可见光画面</translation>
    </message>
    <message>
        <source>No visible picture</source>
        <translation>无可见光画面</translation>
    </message>
</context>
<context>
    <name>CruiseWidget</name>
    <message>
        <source>Form</source>
        <translation>窗体</translation>
    </message>
</context>
<context>
    <name>DisplayContainer</name>
    <message>
        <source>Faces are not screened yet: the face detector is loading its model.</source>
        <translation>尚未进行人脸筛查：人脸检测器正在加载模型。</translation>
    </message>
    <message>
        <source>Fail to login ir device!</source>
        <translation>红外设备登录失败！</translation>
    </message>
    <message>
        <source>No answer from %1.</source>
        <translation>%1 没有应答。</translation>
    </message>
    <message>
        <source>The camera at %1 refused the password.</source>
        <translation>%1 的相机拒绝了该密码。</translation>
    </message>
    <message>
        <source>The camera at %1 needs a password.</source>
        <translation>%1 的相机需要密码。</translation>
    </message>
    <message>
        <source>Another host answers for the camera at %1.</source>
        <translation>另有主机以 %1 的相机的名义应答。</translation>
    </message>
    <message>
        <source>The camera at %1 refused the login: the account &quot;%2&quot; or the link account &quot;%3&quot;.</source>
        <translation>%1 的相机拒绝了登录：被拒绝的是账户“%2”或连接账户“%3”。</translation>
    </message>
    <message>
        <source>The camera at %1 did not start its picture.</source>
        <translation>%1 的相机没有开始发送画面。</translation>
    </message>
</context>
<context>
    <name>DevicePorts</name>
    <message>
        <source>command port</source>
        <translation>命令端口</translation>
    </message>
    <message>
        <source>image port</source>
        <translation>图像端口</translation>
    </message>
    <message>
        <source>The %1 must be a number from 1 to 65535.</source>
        <translation>%1必须是1到65535之间的数字。</translation>
    </message>
    <message>
        <source>%1: the %2 %3 of the configuration file is not a port (1 to 65535); %4 is used.</source>
        <translation>%1：配置文件中的%2 %3不是有效端口（1到65535），使用%4。</translation>
    </message>
</context>
<context>
    <name>DualSlider</name>
    <message>
        <source>Change temperature lower bound</source>
        <translation>修改温度下限</translation>
    </message>
    <message>
        <source>Change temperature upper bound</source>
        <translation>修改温度上限</translation>
    </message>
    <message>
        <source>Please input temperature value</source>
        <translation>请输入温度值</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>HttpClient</name>
    <message>
        <source>The server redirected the request (%1) without saying where to.</source>
        <translation>服务器重定向了请求（%1），但未给出目标。</translation>
    </message>
    <message>
        <source>The server redirected the request (%1) to %2; redirects are not followed.</source>
        <translation>服务器将请求重定向（%1）到 %2；不跟随重定向。</translation>
    </message>
    <message>
        <source>The reply came in a coding that was not asked for (%1).</source>
        <translation>回复使用了未请求的编码（%1）。</translation>
    </message>
    <message>
        <source>The reply&apos;s body is not of its coding (%1).</source>
        <translation>回复内容不符合其编码（%1）。</translation>
    </message>
    <message>
        <source>The reply was cut short inside its %1 coding.</source>
        <translation>回复在其 %1 编码中途被截断。</translation>
    </message>
    <message>
        <source>The proxy %1 cannot be found: its name is not known.</source>
        <translation>找不到代理 %1：无法解析其名称。</translation>
    </message>
    <message>
        <source>Cannot connect to the proxy %1.</source>
        <translation>无法连接到代理 %1。</translation>
    </message>
    <message>
        <source>The proxy %1 refused the password (%2).</source>
        <translation>代理 %1 拒绝了密码（%2）。</translation>
    </message>
    <message>
        <source>The proxy %1 asks for a password (407).</source>
        <translation>代理 %1 要求密码（407）。</translation>
    </message>
    <message>
        <source>The proxy %1 answered %2 to the connection to %3.</source>
        <translation>代理 %1 对连接 %3 的请求回复了 %2。</translation>
    </message>
    <message>
        <source>The answer through the proxy %1 was %2.</source>
        <translation>经代理 %1 的回复为 %2。</translation>
    </message>
</context>
<context>
    <name>HumanbodyDialog</name>
    <message>
        <source>Sending the compensation to %1...</source>
        <translation>正在向 %1 发送补偿值...</translation>
    </message>
    <message>
        <source>Reading the values of %1...</source>
        <translation>正在读取 %1 的参数...</translation>
    </message>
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
    <message>
        <source>the first value must be below the second</source>
        <translation>前一个值必须小于后一个值</translation>
    </message>
    <message>
        <source>the range must be at least one degree wide</source>
        <translation>范围至少要有一度宽</translation>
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
        <source>[%1] The settings are saved again in %2.</source>
        <translation>[%1] 设置已恢复保存到 %2。</translation>
    </message>
    <message>
        <source>[%1] The settings could not be saved in %2 (%3); they are in use, but not yet kept for the next start.</source>
        <translation>[%1] 无法将设置保存到 %2（%3）；设置已生效，但尚未保存，下次启动时不会保留。</translation>
    </message>
    <message>
        <source>[%1] Records are stored again in %2.</source>
        <translation>[%1] 记录已恢复保存到 %2。</translation>
    </message>
    <message>
        <source>[%1] Record pictures are written again in %2.</source>
        <translation>[%1] 记录图片已恢复写入 %2。</translation>
    </message>
    <message>
        <source>[%1] Record pictures cannot be written in %2; records are kept without them.</source>
        <translation>[%1] 无法将记录图片写入 %2；记录保存时不含图片。</translation>
    </message>
    <message>
        <source>[%1] Records cannot be stored in %2.</source>
        <translation>[%1] 无法将记录保存到 %2。</translation>
    </message>
    <message>
        <source>The alarm sound cannot be played: %1 (%2).</source>
        <translation>无法播放报警声音：%1（%2）。</translation>
    </message>
    <message>
        <source>[%1] Records cannot be stored in %2: another program has it locked.</source>
        <translation>[%1] 无法将记录保存到 %2：另一个程序锁定了它。</translation>
    </message>
    <message>
        <source>Records wait: another program has %1 locked; they are stored once it lets go. Waiting records: %2.</source>
        <translation>记录正在等待：另一个程序锁定了 %1；它释放后记录即被保存。等待中的记录：%2。</translation>
    </message>
    <message>
        <source>The records disk does not answer; waiting records: %1. They are stored once it answers.</source>
        <translation>记录磁盘没有响应；等待中的记录：%1。磁盘恢复响应后即被保存。</translation>
    </message>
    <message>
        <source>The records database is free again; the records that waited are being stored.</source>
        <translation>记录数据库已重新可用；正在保存等待的记录。</translation>
    </message>
    <message>
        <source>The records disk answers again; the records that waited are being stored.</source>
        <translation>记录磁盘已恢复响应；正在保存等待的记录。</translation>
    </message>
    <message>
        <source>The memory for waiting records is full: %1 of them are kept without their pictures.</source>
        <translation>等待记录的内存已满：其中 %1 条记录不保留图片。</translation>
    </message>
    <message>
        <source>%1 records could not be kept at all.</source>
        <translation>%1 条记录无法保留。</translation>
    </message>
    <message>
        <source>[%1] Records cannot be stored: %2 is gone or was replaced.</source>
        <translation>[%1] 无法保存记录：%2 已不存在或已被替换。</translation>
    </message>
    <message>
        <source>[%1] %2 was gone; a new records database was started.</source>
        <translation>[%1] %2 已不存在；已新建记录数据库。</translation>
    </message>
    <message>
        <source>[%1] The records database could not be used; it is kept as %2 and a new one was started.</source>
        <translation>[%1] 记录数据库无法使用，已保留为 %2，并已新建数据库。</translation>
    </message>
    <message>
        <source>[%1] The alarm light on %2 works again.</source>
        <translation>[%1] %2 上的报警灯已恢复工作。</translation>
    </message>
    <message>
        <source>[%1] Another host answers in the name of %2 at %3 (%4 times so far).</source>
        <translation>[%1] 另一台主机以 %2（%3）的名义应答（至今 %4 次）。</translation>
    </message>
    <message>
        <source>[%1] %2: %3</source>
        <translation>[%1] %2：%3</translation>
    </message>
    <message>
        <source>[%1] %2: faces are screened again.</source>
        <translation>[%1] %2：人脸筛查已恢复。</translation>
    </message>
</context>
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
        <source>Name can&apos;t be empty.</source>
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
        <source>Device with same serial number can&apos;t be added to different groups.</source>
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
        <source>Change address</source>
        <translation>更改地址</translation>
    </message>
    <message>
        <source>Camera %1 (serial number %2) is configured at %3. Move it to %4?</source>
        <translation>设备 %1（序列号 %2）已配置为地址 %3。是否改为 %4？</translation>
    </message>
    <message>
        <source>The reply for serial number %1 did not come from %2: the configured camera keeps its address.</source>
        <translation>序列号 %1 的应答并非来自 %2：已配置的设备保持原地址。</translation>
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
        <source>The records database could not be used. It is kept as %1; a new one was started.</source>
        <translation>记录数据库无法使用，原文件保存为 %1；已新建数据库。</translation>
    </message>
    <message>
        <source>Record pictures are written again in %1.</source>
        <translation>记录图片已恢复写入 %1。</translation>
    </message>
    <message>
        <source>Record pictures cannot be written in %1 (the disk is full, read-only or damaged). Screening and alarms go on; the records of this time are kept without their pictures.</source>
        <translation>无法将记录图片写入 %1（磁盘已满、只读或已损坏）。筛查和报警继续进行，这段时间的记录保存时不含图片。</translation>
    </message>
    <message>
        <source>Records are stored again in %1.</source>
        <translation>记录已恢复保存到 %1。</translation>
    </message>
    <message>
        <source>Records cannot be stored in %1 (the disk is full, read-only or damaged). Screening and alarms go on; the records of this time are not kept.</source>
        <translation>无法将记录保存到 %1（磁盘已满、只读或已损坏）。筛查和报警继续进行，但这段时间的记录不会保存。</translation>
    </message>
    <message>
        <source>Records</source>
        <translation>记录</translation>
    </message>
    <message>
        <source>The configuration file was damaged. It is kept as %1. The settings that could be read from it are used; devices recovered: %2.</source>
        <translation>配置文件已损坏，已保存为 %1。使用其中可读取的设置；恢复的设备：%2 台。</translation>
    </message>
    <message>
        <source>Records cannot be stored in %1: another program has the database locked. Screening and alarms go on; the records of this time are not kept. Storing resumes once that program lets it go.</source>
        <translation>无法将记录保存到 %1：另一个程序锁定了数据库。筛查和报警继续进行，但这段时间的记录不会保存。该程序释放数据库后将恢复保存。</translation>
    </message>
    <message>
        <source>Records cannot be stored: %1 is gone or was replaced, or its disk is not there. Screening and alarms go on; the records of this time are not kept. Storing resumes when that file is back, or in a new database when the program is started again.</source>
        <translation>无法保存记录：%1 已不存在或已被替换，或其所在磁盘不可用。筛查和报警继续进行，但这段时间的记录不会保存。该文件恢复后将恢复保存，或在重新启动程序后保存到新的数据库。</translation>
    </message>
    <message>
        <source>The records database %1 was gone. A new one was started in its place, without the records stored before; records are stored again.</source>
        <translation>记录数据库 %1 已不存在。已在原位置新建数据库，其中不含此前保存的记录；记录已恢复保存。</translation>
    </message>
    <message>
        <source>The device %1 of group %2 will be deleted.</source>
        <translation>将删除分组 %2 中的设备 %1。</translation>
    </message>
    <message>
        <source>The group %1 will be deleted; it has no devices.</source>
        <translation>将删除分组 %1，该分组没有设备。</translation>
    </message>
    <message>
        <source>The group %1 will be deleted with its devices: %2.</source>
        <translation>将删除分组 %1 及其设备：%2。</translation>
    </message>
    <message>
        <source>Every group will be deleted; there are no devices.</source>
        <translation>将删除所有分组，当前没有设备。</translation>
    </message>
    <message>
        <source>These devices will be deleted: %1.</source>
        <translation>将删除以下设备：%1。</translation>
    </message>
    <message>
        <source>Every region of %1 will be deleted.</source>
        <translation>将删除 %1 的所有区域。</translation>
    </message>
</context>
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
    <name>NetConfigDialog</name>
    <message>
        <source>Net configuration</source>
        <translation>网络配置</translation>
    </message>
    <message>
        <source>Use static ip</source>
        <translation>使用静态IP</translation>
    </message>
    <message>
        <source>IP address</source>
        <translation>IP地址</translation>
    </message>
    <message>
        <source>Subnet mask</source>
        <translation>子网掩码</translation>
    </message>
    <message>
        <source>Default Gateway</source>
        <translation>默认网关</translation>
    </message>
    <message>
        <source>Camera name</source>
        <translation>相机名称</translation>
    </message>
    <message>
        <source>Serial number</source>
        <translation>序列号</translation>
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
        <source>Invalid ip address.</source>
        <translation>IP地址无效。</translation>
    </message>
    <message>
        <source>Invalid subnet mask.</source>
        <translation>子网掩码无效。</translation>
    </message>
    <message>
        <source>Invalid default gateway.</source>
        <translation>默认网关无效。</translation>
    </message>
    <message>
        <source>verify</source>
        <translation>校验</translation>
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
    <message>
        <source>Form</source>
        <translation>窗体</translation>
    </message>
</context>
<context>
    <name>ObjectStatisticWidget</name>
    <message>
        <source>Human statistic</source>
        <translation>人体统计</translation>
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
        <source>Are you sure to clear statistic data? After do that, data can&apos;t be recovered.</source>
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
    <message>
        <source>No file manager could open the image folder. The images are in:
%1</source>
        <translation>没有文件管理器能打开图库文件夹。图像保存在：
%1</translation>
    </message>
    <message>
        <source>The database is busy at the moment; nothing was cleared. Please try again.</source>
        <translation>数据库正忙，未清除任何数据。请稍后重试。</translation>
    </message>
    <message>
        <source>Fail to clear the statistic data; nothing was cleared.</source>
        <translation>清除统计数据失败，未清除任何数据。</translation>
    </message>
    <message>
        <source>Today&apos;s records of %1 will be deleted.</source>
        <translation>将删除 %1 今天的记录。</translation>
    </message>
</context>
<context>
    <name>OnlineDevicesWidget</name>
    <message>
        <source>Modify net parameter</source>
        <translation>修改网络参数</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>添加</translation>
    </message>
    <message>
        <source>Add All</source>
        <translation>全部添加</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>刷新</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Serial number</source>
        <translation>序列号</translation>
    </message>
    <message>
        <source>MAC</source>
        <translation>MAC</translation>
    </message>
    <message>
        <source>Duration</source>
        <translation>持续时间</translation>
    </message>
    <message>
        <source>Use static</source>
        <translation>使用静态IP</translation>
    </message>
    <message>
        <source>IP</source>
        <translation>IP</translation>
    </message>
    <message>
        <source>Netmask</source>
        <translation>子网掩码</translation>
    </message>
    <message>
        <source>Gateway</source>
        <translation>网关</translation>
    </message>
    <message>
        <source>Online</source>
        <translation>在线</translation>
    </message>
    <message>
        <source>Active</source>
        <translation>活动</translation>
    </message>
    <message>
        <source>Firmware version</source>
        <translation>固件版本</translation>
    </message>
    <message>
        <source>Sender</source>
        <translation>发送方</translation>
    </message>
    <message>
        <source>No network interface of this computer is up, so no camera can be found on the LAN. Connect the computer to the cameras&apos; network: the search goes on by itself.</source>
        <translation>本机没有已启用的网络接口，无法在局域网中找到摄像机。请将计算机连接到摄像机所在的网络：搜索会自动继续。</translation>
    </message>
</context>
<context>
    <name>PaletteDialog</name>
    <message>
        <source>white hot</source>
        <translation>白热</translation>
    </message>
    <message>
        <source>black hot</source>
        <translation>黑热</translation>
    </message>
    <message>
        <source>iron bow</source>
        <translation>铁红</translation>
    </message>
    <message>
        <source>rainbow</source>
        <translation>彩虹</translation>
    </message>
    <message>
        <source>glow bow</source>
        <translation>熔岩</translation>
    </message>
    <message>
        <source>autumn</source>
        <translation>秋色</translation>
    </message>
    <message>
        <source>winter</source>
        <translation>冬色</translation>
    </message>
    <message>
        <source>hot metal</source>
        <translation>热金属</translation>
    </message>
    <message>
        <source>jet</source>
        <translation>喷射</translation>
    </message>
    <message>
        <source>red saturation</source>
        <translation>红色饱和</translation>
    </message>
    <message>
        <source>high contrast</source>
        <translation>高对比度</translation>
    </message>
    <message>
        <source>red hot</source>
        <translation>红热</translation>
    </message>
    <message>
        <source>Palette</source>
        <translation>调色板</translation>
    </message>
    <message>
        <source>Apply all</source>
        <translation>应用到全部</translation>
    </message>
</context>
<context>
    <name>PhotoGallery</name>
    <message>
        <source>Form</source>
        <translation>窗体</translation>
    </message>
</context>
<context>
    <name>PhotoShowWidget</name>
    <message>
        <source>Form</source>
        <translation>窗体</translation>
    </message>
</context>
<context>
    <name>PlatformSmsWidget</name>
    <message>
        <source>Form</source>
        <translation>窗体</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>启用</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Phone</source>
        <translation>电话</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>添加</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
</context>
<context>
    <name>PreviewsWidget</name>
    <message>
        <source>Form</source>
        <translation>窗体</translation>
    </message>
</context>
<context>
    <name>RoiManager</name>
    <message>
        <source>Add roi</source>
        <translation>添加区域</translation>
    </message>
    <message>
        <source>Max point has already existed.</source>
        <translation>最高温点已存在。</translation>
    </message>
    <message>
        <source>The mask is not stored: with it the masks of %1 leave no room for a face (a free square of %2 pixels), and the camera would screen no one.</source>
        <translation>掩膜未保存：加上它后，%1 的掩膜不再为人脸留出空间（%2 像素见方的空白区域），该相机将无法筛查任何人。</translation>
    </message>
</context>
<context>
    <name>ScreeningValues</name>
    <message>
        <source>alarm threshold</source>
        <translation>报警阈值</translation>
    </message>
    <message>
        <source>inner-body alarm threshold</source>
        <translation>体内温度报警阈值</translation>
    </message>
    <message>
        <source>target temperature range</source>
        <translation>目标温度范围</translation>
    </message>
    <message>
        <source>automatic threshold</source>
        <translation>自动阈值</translation>
    </message>
    <message>
        <source>%1: the %2 %3 cannot screen anyone. A temperature a body can read lies between %4 and %5, the lower end first.</source>
        <translation>%1：%2 %3 无法筛查任何人。人体可测的温度在 %4 到 %5 之间，且下限在前。</translation>
    </message>
    <message>
        <source>%1: the %2 %3 of the configuration file cannot screen anyone; the built-in %4 is used.</source>
        <translation>%1：配置文件中的%2 %3 无法筛查任何人，已改用内置值 %4。</translation>
    </message>
    <message>
        <source>%1: the target temperature range %2 holds less than %3 of the surface readings on which the %4 %5 alarms (%6), so feverish faces would get no region. A face becomes a region only when its surface reading lies in the target range.</source>
        <translation>%1：目标温度范围 %2 包含的报警表面读数不足 %3（%4 %5 在表面读数 %6 时报警），发热者的人脸将得不到测温区域。只有表面读数落在目标温度范围内的人脸才会成为测温区域。</translation>
    </message>
    <message>
        <source>%1: the target temperature range %2 of the configuration file holds less than %3 of the surface readings on which the %4 %5 alarms (%6); %7 is used.</source>
        <translation>%1：配置文件中的目标温度范围 %2 包含的报警表面读数不足 %3（%4 %5 在表面读数 %6 时报警），已改用 %7。</translation>
    </message>
    <message>
        <source>%1: the %2 %3 ends below a plain fever of %4, and a face that reads above its top does not alarm. Its top must be %4 or more.</source>
        <translation>%1：%2 %3 的上限低于明显发热的 %4，读数高于上限的人脸不会报警。上限须为 %4 或更高。</translation>
    </message>
    <message>
        <source>%1: the target temperature range %2 leaves out fevers that read %3 where the camera&apos;s ambient reference is %4, so feverish faces would get no region and raise no alarm. At the ambient references a site&apos;s camera meets (%5) these fevers read %6; a face becomes a region only when its reading lies in the target range.</source>
        <translation>%1：相机环境参考温度为 %4 时，目标温度范围 %2 不包含读数为 %3 的发热者，发热者的人脸将得不到测温区域，也不会报警。在现场相机会遇到的环境参考温度（%5）下，这些发热者的读数为 %6；只有读数落在目标温度范围内的人脸才会成为测温区域。</translation>
    </message>
    <message>
        <source>%1: the target temperature range %2 leaves out fevers of %3 where the camera&apos;s ambient reference is %4: there it screens inner-body temperatures of %5 only, and the fevers read %6, so feverish faces would get no region and raise no alarm. At the ambient references a site&apos;s camera meets (%7) these fevers read %8; a face becomes a region only when its surface reading lies in the target range.</source>
        <translation>%1：相机环境参考温度为 %4 时，目标温度范围 %2 不包含 %3 的发热者：此时它只能筛查体内温度 %5，而这些发热者的表面读数为 %6，发热者的人脸将得不到测温区域，也不会报警。在现场相机会遇到的环境参考温度（%7）下，这些发热者的表面读数为 %8；只有表面读数落在目标温度范围内的人脸才会成为测温区域。</translation>
    </message>
    <message>
        <source>Screens inner-body temperatures up to %1</source>
        <translation>可筛查的最高体内温度：%1</translation>
    </message>
    <message>
        <source>Screens forehead temperatures up to %1</source>
        <translation>可筛查的最高额头温度：%1</translation>
    </message>
    <message>
        <source>%1: the %2 %3 of the configuration file ends below a plain fever of %4, which would not alarm; the built-in %5 is used.</source>
        <translation>%1：配置文件中的%2 %3 上限低于明显发热的 %4，发热者不会报警，已改用内置值 %5。</translation>
    </message>
    <message>
        <source>%1: the target temperature range %2 of the configuration file leaves out fevers of %3 where the camera&apos;s ambient reference is %4, which would raise no alarm; %5 is used, which holds their readings at every ambient reference a site&apos;s camera meets (%6). It screens body temperatures up to %7.</source>
        <translation>%1：相机环境参考温度为 %4 时，配置文件中的目标温度范围 %2 不包含 %3 的发热者，他们不会报警；已改用 %5，它在现场相机会遇到的各个环境参考温度（%6）下都包含他们的读数。它可筛查的最高体温为 %7。</translation>
    </message>
</context>
<context>
    <name>SerialBase</name>
    <message>
        <source>no port is chosen</source>
        <translation>未选择端口</translation>
    </message>
    <message>
        <source>it is not a device under /dev</source>
        <translation>它不是 /dev 下的设备</translation>
    </message>
    <message>
        <source>it is not there (unplugged, or known by another name)</source>
        <translation>该端口不存在（已拔出，或使用了其他名称）</translation>
    </message>
    <message>
        <source>the user %1 may not open it</source>
        <translation>用户 %1 无权打开它</translation>
    </message>
    <message>
        <source>the user %1 may not open it; add %1 to the group %2 (sudo usermod -aG %2 %1) and log in again</source>
        <translation>用户 %1 无权打开它；请将 %1 加入 %2 组（sudo usermod -aG %2 %1）并重新登录</translation>
    </message>
    <message>
        <source>another program is using it</source>
        <translation>另一个程序正在使用它</translation>
    </message>
    <message>
        <source>it refuses the line settings (%1)</source>
        <translation>它不接受该串口参数（%1）</translation>
    </message>
    <message>
        <source>it stopped taking frames (%1)</source>
        <translation>它已停止接收指令（%1）</translation>
    </message>
    <message>
        <source>The alarm light on %1 cannot be used: %2.</source>
        <translation>%1 上的报警灯无法使用：%2。</translation>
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
    <name>SettingWidget</name>
    <message>
        <source>Reading the values of %1...</source>
        <translation>正在读取 %1 的参数...</translation>
    </message>
    <message>
        <source>Writing to %1...</source>
        <translation>正在写入 %1...</translation>
    </message>
    <message>
        <source>Setting</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>The image saving interval must be a whole number of at least 1.</source>
        <translation>保存图像的间隔必须是不小于1的整数。</translation>
    </message>
    <message>
        <source>Fail to open eeligh device.</source>
        <translation>无法打开报警灯设备。</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Form</source>
        <translation>窗体</translation>
    </message>
    <message>
        <source>External Device</source>
        <translation>外部设备</translation>
    </message>
    <message>
        <source>EELink Light</source>
        <translation>EELink 报警灯</translation>
    </message>
    <message>
        <source>Plafrom sms</source>
        <translation>平台短信</translation>
    </message>
    <message>
        <source>Local parameters</source>
        <translation>本地参数</translation>
    </message>
    <message>
        <source>Enable save image</source>
        <translation>启用保存图像</translation>
    </message>
    <message>
        <source>interval</source>
        <translation>间隔</translation>
    </message>
    <message>
        <source>sec</source>
        <translation>秒</translation>
    </message>
    <message>
        <source>min</source>
        <translation>分</translation>
    </message>
    <message>
        <source>hour</source>
        <translation>时</translation>
    </message>
    <message>
        <source>Save image when alarm triggered</source>
        <translation>报警时保存图像</translation>
    </message>
    <message>
        <source>Keep image ratio</source>
        <translation>保持图像比例</translation>
    </message>
    <message>
        <source>Show roi dialog</source>
        <translation>显示区域对话框</translation>
    </message>
    <message>
        <source>Show colorbar</source>
        <translation>显示色带</translation>
    </message>
    <message>
        <source>Show date and time</source>
        <translation>显示日期和时间</translation>
    </message>
    <message>
        <source>Show camea name</source>
        <translation>显示相机名称</translation>
    </message>
    <message>
        <source>Temperature unit</source>
        <translation>温度单位</translation>
    </message>
    <message>
        <source>Centigrade</source>
        <translation>摄氏度</translation>
    </message>
    <message>
        <source>Fahrenheit</source>
        <translation>华氏度</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>语言</translation>
    </message>
    <message>
        <source>Chinese</source>
        <translation>中文</translation>
    </message>
    <message>
        <source>English</source>
        <translation>English</translation>
    </message>
    <message>
        <source>Parameters</source>
        <translation>参数</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>设备</translation>
    </message>
    <message>
        <source>Serial Number</source>
        <translation>序列号</translation>
    </message>
    <message>
        <source>Lens Type</source>
        <translation>镜头类型</translation>
    </message>
    <message>
        <source>Resolution</source>
        <translation>分辨率</translation>
    </message>
    <message>
        <source>Device Name</source>
        <translation>设备名称</translation>
    </message>
    <message>
        <source>Local Storage</source>
        <translation>本地存储</translation>
    </message>
    <message>
        <source>Save MDT</source>
        <translation>保存MDT</translation>
    </message>
    <message>
        <source>Save BMP</source>
        <translation>保存BMP</translation>
    </message>
    <message>
        <source>Start Save BXS</source>
        <translation>开始保存BXS</translation>
    </message>
    <message>
        <source>Start Save AVI</source>
        <translation>开始保存AVI</translation>
    </message>
    <message>
        <source>Configuration</source>
        <translation>配置</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>复位</translation>
    </message>
    <message>
        <source>Restore factory default</source>
        <translation>恢复出厂设置</translation>
    </message>
    <message>
        <source>IO&amp;&amp;Port</source>
        <translation>IO和端口</translation>
    </message>
    <message>
        <source>Serial Port Settings</source>
        <translation>串口设置</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>启用</translation>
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
        <source>Baudrate</source>
        <translation>波特率</translation>
    </message>
    <message>
        <source>Data bits</source>
        <translation>数据位</translation>
    </message>
    <message>
        <source>Parity</source>
        <translation>校验位</translation>
    </message>
    <message>
        <source>Stop bits</source>
        <translation>停止位</translation>
    </message>
    <message>
        <source>IO Settings</source>
        <translation>IO设置</translation>
    </message>
    <message>
        <source>Save temperature</source>
        <translation>保存温度</translation>
    </message>
    <message>
        <source>Save grayscale</source>
        <translation>保存灰度</translation>
    </message>
    <message>
        <source>Custom</source>
        <translation>自定义</translation>
    </message>
    <message>
        <source>Input action</source>
        <translation>输入动作</translation>
    </message>
    <message>
        <source>Alarm temp</source>
        <translation>报警温度</translation>
    </message>
    <message>
        <source>FFC Settings</source>
        <translation>FFC设置</translation>
    </message>
    <message>
        <source>Frames countdown</source>
        <translation>帧数倒计时</translation>
    </message>
    <message>
        <source>Trigger temperature</source>
        <translation>触发温度</translation>
    </message>
    <message>
        <source>Video</source>
        <translation>视频</translation>
    </message>
    <message>
        <source>Manual Enlarge</source>
        <translation>手动增强</translation>
    </message>
    <message>
        <source>White Hot</source>
        <translation>白热</translation>
    </message>
    <message>
        <source>Black Hot</source>
        <translation>黑热</translation>
    </message>
    <message>
        <source>Iron Bow</source>
        <translation>铁红</translation>
    </message>
    <message>
        <source>Rain Bow</source>
        <translation>彩虹</translation>
    </message>
    <message>
        <source>Glow Bow</source>
        <translation>熔岩</translation>
    </message>
    <message>
        <source>Autumn</source>
        <translation>秋色</translation>
    </message>
    <message>
        <source>Winter</source>
        <translation>冬色</translation>
    </message>
    <message>
        <source>Hot Metal</source>
        <translation>热金属</translation>
    </message>
    <message>
        <source>Jet</source>
        <translation>喷射</translation>
    </message>
    <message>
        <source>Red Saturation</source>
        <translation>红色饱和</translation>
    </message>
    <message>
        <source>High Contrast</source>
        <translation>高对比度</translation>
    </message>
    <message>
        <source>Center</source>
        <translation>中心</translation>
    </message>
    <message>
        <source>Hot spot</source>
        <translation>热点</translation>
    </message>
    <message>
        <source>Probes</source>
        <translation>探针</translation>
    </message>
    <message>
        <source>Disable video when transferring image</source>
        <translation>传输图像时关闭视频</translation>
    </message>
    <message>
        <source>Show Colorbar</source>
        <translation>显示色带</translation>
    </message>
    <message>
        <source>Temperature 1</source>
        <translation>温度1</translation>
    </message>
    <message>
        <source>Grayscale 1</source>
        <translation>灰度1</translation>
    </message>
    <message>
        <source>Temperature 2</source>
        <translation>温度2</translation>
    </message>
    <message>
        <source>Grayscale 2</source>
        <translation>灰度2</translation>
    </message>
    <message>
        <source>Grascale range</source>
        <translation>灰度范围</translation>
    </message>
    <message>
        <source>Palette</source>
        <translation>调色板</translation>
    </message>
    <message>
        <source>Magnification</source>
        <translation>放大倍数</translation>
    </message>
    <message>
        <source>Format</source>
        <translation>制式</translation>
    </message>
    <message>
        <source>Watermark</source>
        <translation>水印</translation>
    </message>
    <message>
        <source>DDE</source>
        <translation>DDE</translation>
    </message>
    <message>
        <source>Adjustment</source>
        <translation>校正</translation>
    </message>
    <message>
        <source>Meteorological parameters</source>
        <translation>气象参数</translation>
    </message>
    <message>
        <source>Atmospheric Transmittance</source>
        <translation>大气透过率</translation>
    </message>
    <message>
        <source>Temperature(C)</source>
        <translation>温度(C)</translation>
    </message>
    <message>
        <source>Relative Humidity</source>
        <translation>相对湿度</translation>
    </message>
    <message>
        <source>Visibility(km)</source>
        <translation>能见度(km)</translation>
    </message>
    <message>
        <source>Rainfall Intensity(mm/h)</source>
        <translation>降雨强度(mm/h)</translation>
    </message>
    <message>
        <source>Snowfall Intensity(mm/h)</source>
        <translation>降雪强度(mm/h)</translation>
    </message>
    <message>
        <source>Other parameters</source>
        <translation>其他参数</translation>
    </message>
    <message>
        <source>Reference Emissivity Table</source>
        <translation>参考发射率表</translation>
    </message>
    <message>
        <source>Ideal blackbody (1.00)</source>
        <translation>理想黑体 (1.00)</translation>
    </message>
    <message>
        <source>Human skin (0.98)</source>
        <translation>人体皮肤 (0.98)</translation>
    </message>
    <message>
        <source>Water (0.98)</source>
        <translation>水 (0.98)</translation>
    </message>
    <message>
        <source>Dim black paint (0.97)</source>
        <translation>哑光黑漆 (0.97)</translation>
    </message>
    <message>
        <source>Ice (0.97)</source>
        <translation>冰 (0.97)</translation>
    </message>
    <message>
        <source>Rough steel (0.96)</source>
        <translation>粗糙钢 (0.96)</translation>
    </message>
    <message>
        <source>Dim black paper (0.94)</source>
        <translation>哑光黑纸 (0.94)</translation>
    </message>
    <message>
        <source>Oil paint (0.94)</source>
        <translation>油漆 (0.94)</translation>
    </message>
    <message>
        <source>Rubber (0.93)</source>
        <translation>橡胶 (0.93)</translation>
    </message>
    <message>
        <source>Quartz (0.93)</source>
        <translation>石英 (0.93)</translation>
    </message>
    <message>
        <source>Frozen earth (0.93)</source>
        <translation>冻土 (0.93)</translation>
    </message>
    <message>
        <source>Glass (0.92)</source>
        <translation>玻璃 (0.92)</translation>
    </message>
    <message>
        <source>Clay (0.91)</source>
        <translation>黏土 (0.91)</translation>
    </message>
    <message>
        <source>Wahit paper (0.90)</source>
        <translation>白纸 (0.90)</translation>
    </message>
    <message>
        <source>Gloss black paper (0.90)</source>
        <translation>亮光黑纸 (0.90)</translation>
    </message>
    <message>
        <source>Ceramic (0.90)</source>
        <translation>陶瓷 (0.90)</translation>
    </message>
    <message>
        <source>Oxidative steel (0.88)</source>
        <translation>氧化钢 (0.88)</translation>
    </message>
    <message>
        <source>White paint (0.87)</source>
        <translation>白漆 (0.87)</translation>
    </message>
    <message>
        <source>Gloss black paint (0.87)</source>
        <translation>亮光黑漆 (0.87)</translation>
    </message>
    <message>
        <source>Snow (0.80)</source>
        <translation>雪 (0.80)</translation>
    </message>
    <message>
        <source>Oxidative iron (0.74)</source>
        <translation>氧化铁 (0.74)</translation>
    </message>
    <message>
        <source>Oxidative lead (0.63)</source>
        <translation>氧化铅 (0.63)</translation>
    </message>
    <message>
        <source>Rough bronze (0.55)</source>
        <translation>粗糙青铜 (0.55)</translation>
    </message>
    <message>
        <source>Concrete (0.54)</source>
        <translation>混凝土 (0.54)</translation>
    </message>
    <message>
        <source>Silver paint (0.31)</source>
        <translation>银漆 (0.31)</translation>
    </message>
    <message>
        <source>Polished iron (0.28)</source>
        <translation>抛光铁 (0.28)</translation>
    </message>
    <message>
        <source>Oxidative aluminium (0.25)</source>
        <translation>氧化铝 (0.25)</translation>
    </message>
    <message>
        <source>Polished chrome (0.10)</source>
        <translation>抛光铬 (0.10)</translation>
    </message>
    <message>
        <source>Polished bronze (0.10)</source>
        <translation>抛光青铜 (0.10)</translation>
    </message>
    <message>
        <source>Mercury (0.10)</source>
        <translation>水银 (0.10)</translation>
    </message>
    <message>
        <source>Polished lead (0.08)</source>
        <translation>抛光铅 (0.08)</translation>
    </message>
    <message>
        <source>Rough aluminium (0.07)</source>
        <translation>粗糙铝 (0.07)</translation>
    </message>
    <message>
        <source>Polished aluminium (0.05)</source>
        <translation>抛光铝 (0.05)</translation>
    </message>
    <message>
        <source>Nickel (0.05)</source>
        <translation>镍 (0.05)</translation>
    </message>
    <message>
        <source>Tungsten (0.05)</source>
        <translation>钨 (0.05)</translation>
    </message>
    <message>
        <source>Polished tin (0.05)</source>
        <translation>抛光锡 (0.05)</translation>
    </message>
    <message>
        <source>Feature parameter1</source>
        <translation>特征参数1</translation>
    </message>
    <message>
        <source>Feature parameter2</source>
        <translation>特征参数2</translation>
    </message>
    <message>
        <source>Global Emissivity</source>
        <translation>全局发射率</translation>
    </message>
    <message>
        <source>Window Transmittance</source>
        <translation>窗口透过率</translation>
    </message>
    <message>
        <source>Target Distance(m)</source>
        <translation>目标距离(m)</translation>
    </message>
    <message>
        <source>Network</source>
        <translation>网络</translation>
    </message>
    <message>
        <source>Use static</source>
        <translation>使用静态IP</translation>
    </message>
    <message>
        <source>Use multicast</source>
        <translation>使用组播</translation>
    </message>
    <message>
        <source>IP address</source>
        <translation>IP地址</translation>
    </message>
    <message>
        <source>Multicast address</source>
        <translation>组播地址</translation>
    </message>
    <message>
        <source>Netmask</source>
        <translation>子网掩码</translation>
    </message>
    <message>
        <source>Gateway</source>
        <translation>网关</translation>
    </message>
    <message>
        <source>Visible IP</source>
        <translation>可见光IP</translation>
    </message>
    <message>
        <source>Visible</source>
        <translation>可见光</translation>
    </message>
    <message>
        <source>Brightness</source>
        <translation>亮度</translation>
    </message>
    <message>
        <source>verify</source>
        <translation>校验</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not an IP address.</source>
        <translation>“%1”不是有效的 IP 地址。</translation>
    </message>
    <message>
        <source>Change address</source>
        <translation>修改地址</translation>
    </message>
    <message>
        <source>Change the address of %1 from %2 to %3?</source>
        <translation>确定将 %1 的地址从 %2 改为 %3 吗？</translation>
    </message>
    <message>
        <source>The image saving interval %1 %2 is longer than the longest one, %3 days: images are saved every %3 days.</source>
        <translation>保存图像的间隔 %1 %2 超过了最长间隔 %3 天：图像将每 %3 天保存一次。</translation>
    </message>
    <message>
        <source>Nothing was written: %1 cannot be reached.</source>
        <translation>未写入任何内容：无法连接 %1。</translation>
    </message>
    <message>
        <source>The camera of %1 did not take the %2 settings.</source>
        <translation>%1 的相机未接受“%2”设置。</translation>
    </message>
    <message>
        <source>it must not be empty</source>
        <translation>不能为空</translation>
    </message>
    <message>
        <source>it must be above %1</source>
        <translation>必须大于 %1</translation>
    </message>
    <message>
        <source>it must be at least %1</source>
        <translation>不能小于 %1</translation>
    </message>
    <message>
        <source>frame divider</source>
        <translation>帧分频</translation>
    </message>
    <message>
        <source>it must be 1, 2, 4, 8 or 16</source>
        <translation>必须为 1、2、4、8 或 16</translation>
    </message>
    <message>
        <source>The camera of %1 does not take %2 %3: %4. Nothing was sent.</source>
        <translation>%1 的相机不接受%2 %3：%4。未发送任何内容。</translation>
    </message>
    <message>
        <source>%1 %2 (%3)</source>
        <translation>%1 %2（%3）</translation>
    </message>
    <message>
        <source>These values lie outside what is usual:
%1
Send them to %2 anyway?</source>
        <translation>以下数值超出了常见的取值范围：
%1
仍要发送给 %2 吗？</translation>
    </message>
    <message>
        <source>a station has %1 to %2</source>
        <translation>站点取值为 %1 至 %2</translation>
    </message>
    <message>
        <source>skin reads true with about %1 to %2</source>
        <translation>皮肤在约 %1 至 %2 时测温准确</translation>
    </message>
</context>
<context>
    <name>Startup</name>
    <message>
        <source>Cannot work in the data folder %1.</source>
        <translation>无法在数据文件夹 %1 中工作。</translation>
    </message>
    <message>
        <source>Pyrosight already runs in %1 (process %2 on %3). This copy ends and leaves the folder to it.</source>
        <translation>Pyrosight 已在 %1 中运行（%3 上的进程 %2）。本次启动将结束，不改动该文件夹。</translation>
    </message>
    <message>
        <source>Pyrosight cannot hold the folder %1 (%2) and does not run on it, since another copy could then run there too.</source>
        <translation>Pyrosight 无法占用文件夹 %1（%2），因此不在其上运行，否则另一个副本也可能同时在其中运行。</translation>
    </message>
    <message>
        <source>Pyrosight already runs in %1. This copy ends and leaves the folder to it.</source>
        <translation>Pyrosight 已在 %1 中运行。本次启动将结束，不改动该文件夹。</translation>
    </message>
    <message>
        <source>The lock file %1 is a link or not a lock file of Pyrosight. Pyrosight leaves it as it is and does not run; remove it to start.</source>
        <translation>锁文件 %1 是一个链接，或不是 Pyrosight 的锁文件。Pyrosight 不改动它，也不运行；删除它后即可启动。</translation>
    </message>
    <message>
        <source>Another Pyrosight already stores its records in %1. This copy ends and leaves them to it.</source>
        <translation>另一个 Pyrosight 已在 %1 中存储记录。本次启动将结束，不改动这些记录。</translation>
    </message>
    <message>
        <source>Another Pyrosight already stores its records in %1 (process %2 on %3). This copy ends and leaves them to it.</source>
        <translation>另一个 Pyrosight 已在 %1 中存储记录（%3 上的进程 %2）。本次启动将结束，不改动这些记录。</translation>
    </message>
</context>
<context>
    <name>TowerIrControl</name>
    <message>
        <source>The platform&apos;s name %1 could not be looked up.</source>
        <translation>无法解析平台名称 %1。</translation>
    </message>
    <message>
        <source>No answer from the platform at %1.</source>
        <translation>平台 %1 无应答。</translation>
    </message>
    <message>
        <source>The platform at %1 refused the login of &quot;%2&quot;.</source>
        <translation>平台 %1 拒绝了“%2”的登录。</translation>
    </message>
    <message>
        <source>The platform at %1 asks for a password.</source>
        <translation>平台 %1 要求密码。</translation>
    </message>
    <message>
        <source>The camera of %1 did not take the compensation.</source>
        <translation>%1 的相机未接受补偿值。</translation>
    </message>
    <message>
        <source>Get transfer interval fail</source>
        <translation>获取传输间隔失败</translation>
    </message>
    <message>
        <source>Get alarm interval fail</source>
        <translation>获取报警间隔失败</translation>
    </message>
    <message>
        <source>Setting transfer interval fail</source>
        <translation>设置传输间隔失败</translation>
    </message>
    <message>
        <source>Setting alarm interval fail</source>
        <translation>设置报警间隔失败</translation>
    </message>
</context>
<context>
    <name>TowerIrWidget</name>
    <message>
        <source>No measured file since %1</source>
        <translation>自 %1 起无测温文件</translation>
    </message>
    <message>
        <source>No measured file</source>
        <translation>无测温文件</translation>
    </message>
    <message>
        <source>Not playing</source>
        <translation>未在播放</translation>
    </message>
    <message>
        <source>The records database did not register the device.</source>
        <translation>记录数据库未能登记该设备。</translation>
    </message>
</context>
<context>
    <name>UserDialog</name>
    <message>
        <source>User Info</source>
        <translation>用户信息</translation>
    </message>
    <message>
        <source>User name</source>
        <translation>用户名</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>密码</translation>
    </message>
    <message>
        <source>Repeat password</source>
        <translation>重复密码</translation>
    </message>
    <message>
        <source>User type</source>
        <translation>用户类型</translation>
    </message>
    <message>
        <source>Phone</source>
        <translation>电话</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>邮箱</translation>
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
        <source>nameError</source>
        <translation>用户名错误</translation>
    </message>
    <message>
        <source>Please check the user name.</source>
        <translation>请检查用户名。</translation>
    </message>
    <message>
        <source>User name has been already existed.</source>
        <translation>用户名已存在。</translation>
    </message>
    <message>
        <source>passwordError</source>
        <translation>密码错误</translation>
    </message>
    <message>
        <source>Please check the repeated password.</source>
        <translation>请检查重复输入的密码。</translation>
    </message>
    <message>
        <source>addUserFail</source>
        <translation>添加用户失败</translation>
    </message>
    <message>
        <source>updateUserFail</source>
        <translation>更新用户失败</translation>
    </message>
    <message>
        <source>Fail to add new user.</source>
        <translation>无法添加新用户。</translation>
    </message>
    <message>
        <source>Fail to update user information.</source>
        <translation>无法更新用户信息。</translation>
    </message>
</context>
<context>
    <name>UserManagerWidget</name>
    <message>
        <source>Add</source>
        <translation>添加</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>更新</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>User Name</source>
        <translation>用户名</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>类型</translation>
    </message>
    <message>
        <source>Phone</source>
        <translation>电话</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>邮箱</translation>
    </message>
    <message>
        <source>Created</source>
        <translation>创建时间</translation>
    </message>
    <message>
        <source>Last Login</source>
        <translation>最后登录</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>描述</translation>
    </message>
    <message>
        <source>Password verification</source>
        <translation>密码验证</translation>
    </message>
    <message>
        <source>Password error.</source>
        <translation>密码错误。</translation>
    </message>
    <message>
        <source>Delete user</source>
        <translation>删除用户</translation>
    </message>
    <message>
        <source>Are you sure to delete selected user?</source>
        <translation>确定要删除选中的用户吗？</translation>
    </message>
    <message>
        <source>User verification</source>
        <translation>用户验证</translation>
    </message>
    <message>
        <source>User does not exist!</source>
        <translation>用户不存在！</translation>
    </message>
    <message>
        <source>Please enter the supervisor&apos;s password</source>
        <translation>请输入管理员密码</translation>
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
        <source>The supervisor &quot;admin&quot; still has the built-in password of a new installation. Change it: select admin, click Update and enter a new password twice.</source>
        <translation>超级用户“admin”仍在使用新安装时的内置密码。请修改：选中 admin，点击“更新”，并输入两次新密码。</translation>
    </message>
    <message>
        <source>Checking the supervisor&apos;s password...</source>
        <translation>正在核对超级用户的密码……</translation>
    </message>
    <message>
        <source>Database busy</source>
        <translation>数据库忙</translation>
    </message>
    <message>
        <source>The database is busy at the moment; nothing was changed. Please try again.</source>
        <translation>数据库正忙，未做任何更改。请稍后重试。</translation>
    </message>
    <message>
        <source>Fail to delete the selected users.</source>
        <translation>删除所选用户失败。</translation>
    </message>
</context>
<context>
    <name>UserRanks</name>
    <message>
        <source>Common User</source>
        <translation>普通用户</translation>
    </message>
    <message>
        <source>Senior User</source>
        <translation>高级用户</translation>
    </message>
    <message>
        <source>Super User</source>
        <translation>超级用户</translation>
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
</TS>
