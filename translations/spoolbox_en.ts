<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>SDeviceManagerThread</name>
    <message numerus="yes">
        <source>About %n minute(s) left</source>
        <translation>
            <numerusform>About %n minute left</numerusform>
            <numerusform>About %n minutes left</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>About %n hour(s) left</source>
        <translation>
            <numerusform>About %n hour left</numerusform>
            <numerusform>About %n hours left</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>SDuplicatesDialog</name>
    <message numerus="yes">
        <source>Group %1 (%n loop(s))</source>
        <translation>
            <numerusform>Group %1 (%n loop)</numerusform>
            <numerusform>Group %1 (%n loops)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n group(s) of loops that sound the same, %1 loops in all. Tick the loops to delete.</source>
        <translation>
            <numerusform>%n group of loops that sound the same, %1 loops in all. Tick the loops to delete.</numerusform>
            <numerusform>%n groups of loops that sound the same, %1 loops in all. Tick the loops to delete.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>SLoopEditActions</name>
    <message numerus="yes">
        <source>Brings %n loop(s) to one integrated loudness. Where the gain alone would raise the peaks over the ceiling, a limiter takes them down.</source>
        <translation>
            <numerusform>Brings %n loop to one integrated loudness. Where the gain alone would raise the peaks over the ceiling, a limiter takes them down.</numerusform>
            <numerusform>Brings %n loops to one integrated loudness. Where the gain alone would raise the peaks over the ceiling, a limiter takes them down.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Stretches %n loop(s) to one tempo with the pitch kept; each becomes a whole number of beats long at it.</source>
        <translation>
            <numerusform>Stretches %n loop to one tempo with the pitch kept; each becomes a whole number of beats long at it.</numerusform>
            <numerusform>Stretches %n loops to one tempo with the pitch kept; each becomes a whole number of beats long at it.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Do you want to replace the files of %n loops?</source>
        <translation>
            <numerusform>Do you want to replace the file of %n loop?</numerusform>
            <numerusform>Do you want to replace the files of %n loops?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1: %2 → %3 BPM, %n beat(s)</source>
        <translation>
            <numerusform>%1: %2 → %3 BPM, %n beat</numerusform>
            <numerusform>%1: %2 → %3 BPM, %n beats</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>SLoopFileActions</name>
    <message numerus="yes">
        <source>and %n more</source>
        <translation>
            <numerusform>and %n more</numerusform>
            <numerusform>and %n more</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n loop(s) could not be deleted and stay in the library:</source>
        <translation>
            <numerusform>%n loop could not be deleted and stays in the library:</numerusform>
            <numerusform>%n loops could not be deleted and stay in the library:</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>SLoopTransferActions</name>
    <message numerus="yes">
        <source> and %n more</source>
        <translation>
            <numerusform> and %n more</numerusform>
            <numerusform> and %n more</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>SPedalArchiveActions</name>
    <message numerus="yes">
        <source> and %n more</source>
        <translation>
            <numerusform> and %n more</numerusform>
            <numerusform> and %n more</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The device was backed up: %n slot(s) saved.</source>
        <translation>
            <numerusform>The device was backed up: %n slot saved.</numerusform>
            <numerusform>The device was backed up: %n slots saved.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The backup is incomplete: %n slot(s) saved, %1 not.</source>
        <translation>
            <numerusform>The backup is incomplete: %n slot saved, %1 not.</numerusform>
            <numerusform>The backup is incomplete: %n slots saved, %1 not.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The backup was stopped: %n slot(s) saved, %1 not. It is kept as an incomplete backup.</source>
        <translation>
            <numerusform>The backup was stopped: %n slot saved, %1 not. It is kept as an incomplete backup.</numerusform>
            <numerusform>The backup was stopped: %n slots saved, %1 not. It is kept as an incomplete backup.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n slot(s) of the %1</source>
        <translation>
            <numerusform>%n slot of the %1</numerusform>
            <numerusform>%n slots of the %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n slot folder(s) of the backup do not fit this device and are left out.</source>
        <translation>
            <numerusform>%n slot folder of the backup does not fit this device and is left out.</numerusform>
            <numerusform>%n slot folders of the backup do not fit this device and are left out.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The backup is incomplete: %n slot(s) were not saved in it and stay as they are.</source>
        <translation>
            <numerusform>The backup is incomplete: %n slot was not saved in it and stays as it is.</numerusform>
            <numerusform>The backup is incomplete: %n slots were not saved in it and stay as they are.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The backup was restored: %n slot(s) written.</source>
        <translation>
            <numerusform>The backup was restored: %n slot written.</numerusform>
            <numerusform>The backup was restored: %n slots written.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The restore is incomplete: %n slot(s) written, %1 not.</source>
        <translation>
            <numerusform>The restore is incomplete: %n slot written, %1 not.</numerusform>
            <numerusform>The restore is incomplete: %n slots written, %1 not.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The restore was stopped: %n slot(s) written, %1 not. Those keep what they held before, or are shown as Incomplete where a write was cut off.</source>
        <translation>
            <numerusform>The restore was stopped: %n slot written, %1 not. Those keep what they held before, or are shown as Incomplete where a write was cut off.</numerusform>
            <numerusform>The restore was stopped: %n slots written, %1 not. Those keep what they held before, or are shown as Incomplete where a write was cut off.</numerusform>
        </translation>
    </message>
</context>
</TS>
