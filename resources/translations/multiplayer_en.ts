<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>BackupOrRestoreSelectdialog</name>
    <message>
        <source>backup tip</source>
        <translation>Back up: keep the apps&apos; data safe</translation>
    </message>
    <message>
        <source>restore tip</source>
        <translation>Restore: bring a backup back</translation>
    </message>
    <message>
        <source>backup</source>
        <translation>Back up</translation>
    </message>
    <message>
        <source>restore</source>
        <translation>Restore</translation>
    </message>
</context>
<context>
    <name>MpVBoxErrorDialog</name>
    <message>
        <source>create fail</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>connect to suport</source>
        <translation>Support</translation>
    </message>
    <message>
        <source>confirm</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>MsgDialog</name>
    <message>
        <source>yes</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>no</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>MultiPlayerManagerDialog</name>
    <message>
        <source>halvora_mp_maager</source>
        <translation>Instances</translation>
    </message>
    <message>
        <source>select all</source>
        <translation>Select all</translation>
    </message>
    <message>
        <source>crate now</source>
        <translation>New instance</translation>
    </message>
    <message>
        <source>start now</source>
        <translation>Start checked</translation>
    </message>
</context>
<context>
    <name>OrvMulti::InstanceActions</name>
    <message>
        <source>The file %1 is not a backup the tool can restore; nothing was changed.</source>
        <translation>The file %1 is not a backup the tool can restore; nothing was changed.</translation>
    </message>
    <message>
        <source>The folder %1 of this instance is not a plain folder; nothing was changed.</source>
        <translation>The folder %1 of this instance is not a plain folder; nothing was changed.</translation>
    </message>
    <message>
        <source>The machine %1 does not live in its folder %2; nothing was changed.</source>
        <translation>The machine %1 does not live in its folder %2; nothing was changed.</translation>
    </message>
    <message>
        <source>The tool cannot read the machine of this instance now; nothing was changed.</source>
        <translation>The tool cannot read the machine of this instance now; nothing was changed.</translation>
    </message>
    <message>
        <source>The disks of %1 could not be set aside.</source>
        <translation>The disks of %1 could not be set aside.</translation>
    </message>
    <message>
        <source>The backup %1 did not give the instance its disks.</source>
        <translation>The backup %1 did not give the instance its disks.</translation>
    </message>
    <message>
        <source>The instance&apos;s own disks are kept in %1; the manager puts them back at its next start.</source>
        <translation>The instance&apos;s own disks are kept in %1; the manager puts them back at its next start.</translation>
    </message>
    <message>
        <source>The instance&apos;s own disks are back in %1; the manager registers its machine again at its next start.</source>
        <translation>The instance&apos;s own disks are back in %1; the manager registers its machine again at its next start.</translation>
    </message>
    <message>
        <source>The instance had no machine to keep; the restore can be tried again.</source>
        <translation>The instance had no machine to keep; the restore can be tried again.</translation>
    </message>
    <message>
        <source>The instance&apos;s machine could not be registered again; its disks are kept in %1 and the manager registers it again at its next start.</source>
        <translation>The instance&apos;s machine could not be registered again; its disks are kept in %1 and the manager registers it again at its next start.</translation>
    </message>
    <message>
        <source>The instance was put back as it was before the restore; its data is unchanged.</source>
        <translation>The instance was put back as it was before the restore; its data is unchanged.</translation>
    </message>
    <message>
        <source>The emulator of %1 is running; close it and try again. Nothing was changed.</source>
        <translation>The emulator of %1 is running; close it and try again. Nothing was changed.</translation>
    </message>
    <message>
        <source>(%1); nothing was changed on its account.</source>
        <translation>(%1); nothing was changed on its account.</translation>
    </message>
    <message>
        <source>The manager cannot tell what an earlier action did to this instance: %1 Delete the instance, or remove that record, to use it again.</source>
        <translation>The manager cannot tell what an earlier action did to this instance: %1 Delete the instance, or remove that record, to use it again.</translation>
    </message>
    <message>
        <source>An earlier action on this instance could not be finished yet: %1</source>
        <translation>An earlier action on this instance could not be finished yet: %1</translation>
    </message>
    <message>
        <source>The tool did not list its machines; the restore of %1 is finished or undone later.</source>
        <translation>The tool did not list its machines; the restore of %1 is finished or undone later.</translation>
    </message>
    <message>
        <source>The restore of %1 is finished: the instance has the backup&apos;s disks.</source>
        <translation>The restore of %1 is finished: the instance has the backup&apos;s disks.</translation>
    </message>
    <message>
        <source>The tool did not list its machines; the restore of %1 is undone later.</source>
        <translation>The tool did not list its machines; the restore of %1 is undone later.</translation>
    </message>
    <message>
        <source>it had no folder of its own before the restore</source>
        <translation>it had no folder of its own before the restore</translation>
    </message>
    <message>
        <source>its own folder is no longer in %1</source>
        <translation>its own folder is no longer in %1</translation>
    </message>
    <message>
        <source>its own disks from before the restore are in %1</source>
        <translation>its own disks from before the restore are in %1</translation>
    </message>
    <message>
        <source>The restore of %1 was cut off, and the instance&apos;s folder was moved since; %2. Nothing was deleted.</source>
        <translation>The restore of %1 was cut off, and the instance&apos;s folder was moved since; %2. Nothing was deleted.</translation>
    </message>
    <message>
        <source>The restore of %1 was cut off, and a machine %1 was made since in %3, which was left as it is; %2. Nothing was deleted.</source>
        <translation>The restore of %1 was cut off, and a machine %1 was made since in %3, which was left as it is; %2. Nothing was deleted.</translation>
    </message>
    <message>
        <source>The restore of %1 was cut off, and %2 holds files the restore did not make, which were left as they are; the instance&apos;s own disks from before the restore are in %3. Nothing was deleted.</source>
        <translation>The restore of %1 was cut off, and %2 holds files the restore did not make, which were left as they are; the instance&apos;s own disks from before the restore are in %3. Nothing was deleted.</translation>
    </message>
    <message>
        <source>The tool did not list its machines; the half-made copy %1 is removed later.</source>
        <translation>The tool did not list its machines; the half-made copy %1 is removed later.</translation>
    </message>
    <message>
        <source>The copy %1 was cut off, and a machine %1 was made since in %2; it was left as it is. Nothing was deleted.</source>
        <translation>The copy %1 was cut off, and a machine %1 was made since in %2; it was left as it is. Nothing was deleted.</translation>
    </message>
    <message>
        <source>The tool did not list its machines; the delete of %1 is finished later.</source>
        <translation>The tool did not list its machines; the delete of %1 is finished later.</translation>
    </message>
    <message>
        <source>The delete of %1 was cut off, and a machine %1 was made since; it was left as it is with its files.</source>
        <translation>The delete of %1 was cut off, and a machine %1 was made since; it was left as it is with its files.</translation>
    </message>
    <message>
        <source>Its own disks from before the restore are in %1.</source>
        <translation>Its own disks from before the restore are in %1.</translation>
    </message>
    <message>
        <source>The manager cannot tell what an earlier action did to this instance: %1 Delete the instance: the manager removes what the cut-off restore made and puts its own disks from %2 back.</source>
        <translation>The manager cannot tell what an earlier action did to this instance: %1 Delete the instance: the manager removes what the cut-off restore made and puts its own disks from %2 back.</translation>
    </message>
    <message>
        <source>The delete could not be written down first (%1); nothing was deleted.</source>
        <translation>The delete could not be written down first (%1); nothing was deleted.</translation>
    </message>
    <message>
        <source>The restore could not be written down first (%1); nothing was changed.</source>
        <translation>The restore could not be written down first (%1); nothing was changed.</translation>
    </message>
    <message>
        <source>The restore could not be written down (%1).</source>
        <translation>The restore could not be written down (%1).</translation>
    </message>
    <message>
        <source>The instance&apos;s own disks from before the restore are in %1.</source>
        <translation>The instance&apos;s own disks from before the restore are in %1.</translation>
    </message>
    <message>
        <source>The instance&apos;s own disks from before the restore are in %1; they could not be put back: %2</source>
        <translation>The instance&apos;s own disks from before the restore are in %1; they could not be put back: %2</translation>
    </message>
    <message>
        <source>The instance&apos;s own disks from before the restore were put back from %1; the instance is as it was before the restore.</source>
        <translation>The instance&apos;s own disks from before the restore were put back from %1; the instance is as it was before the restore.</translation>
    </message>
    <message>
        <source>The copy could not be written down first (%1); nothing was created.</source>
        <translation>The copy could not be written down first (%1); nothing was created.</translation>
    </message>
    <message>
        <source>The new name could not be stored (%1); nothing was changed.</source>
        <translation>The new name could not be stored (%1); nothing was changed.</translation>
    </message>
    <message>
        <source>Folders that restores of this instance set aside: %1.</source>
        <translation>Folders that restores of this instance set aside: %1.</translation>
    </message>
    <message>
        <source>The pictures and files of %1 in its shared folders were moved to %2.</source>
        <translation>The pictures and files of %1 in its shared folders were moved to %2.</translation>
    </message>
    <message>
        <source>The manager has not finished %1 on this instance yet.</source>
        <translation>The manager has not finished %1 on this instance yet.</translation>
    </message>
    <message>
        <source>Its disks from before the restore stay in %1.</source>
        <translation>Its disks from before the restore stay in %1.</translation>
    </message>
    <message>
        <source>The restore of %1 could not be undone yet; the manager tries again at its next start. %2</source>
        <translation>The restore of %1 could not be undone yet; the manager tries again at its next start. %2</translation>
    </message>
    <message>
        <source>Other folders that restores of %1 set aside are left as they are: %2.</source>
        <translation>Other folders that restores of %1 set aside are left as they are: %2.</translation>
    </message>
    <message>
        <source>The instance had no folder of its own before the restore.</source>
        <translation>The instance had no folder of its own before the restore.</translation>
    </message>
    <message>
        <source>The instance&apos;s own folder from before the restore is no longer in %1.</source>
        <translation>The instance&apos;s own folder from before the restore is no longer in %1.</translation>
    </message>
    <message>
        <source>Which of the folders that restores of %1 set aside holds its own disks cannot be told; none was put back: %2.</source>
        <translation>Which of the folders that restores of %1 set aside holds its own disks cannot be told; none was put back: %2.</translation>
    </message>
    <message>
        <source>What the cut-off restore made could not be removed; nothing of the instance&apos;s own was deleted.</source>
        <translation>What the cut-off restore made could not be removed; nothing of the instance&apos;s own was deleted.</translation>
    </message>
    <message>
        <source>The folders that restores set aside are %1.</source>
        <translation>The folders that restores set aside are %1.</translation>
    </message>
    <message>
        <source>The instance locks cannot be used: %1. Nothing was changed.</source>
        <translation>The instance locks cannot be used: %1. Nothing was changed.</translation>
    </message>
</context>
<context>
    <name>OrvMulti::MsgDialog</name>
    <message>
        <source>retry</source>
        <translation>Retry</translation>
    </message>
</context>
<context>
    <name>OrvMulti::MultiPlayerManagerDialog</name>
    <message>
        <source>OrvMultiPlayer</source>
        <translation>Halvora Instance Manager</translation>
    </message>
    <message>
        <source>be backing player, can not do creatting</source>
        <translation>A backup or restore is running. Please try again when it has finished.</translation>
    </message>
    <message>
        <source>be creating player, can not do creatting</source>
        <translation>An instance is being created. Please try again when it has finished.</translation>
    </message>
    <message>
        <source>Orvanta</source>
        <translation>Orvanta</translation>
    </message>
    <message>
        <source>the object which is running can not be copied</source>
        <translation>This instance is running and cannot be copied. Please close it and retry.</translation>
    </message>
    <message>
        <source>creating is failed, please try again</source>
        <translation>Creating failed. Please try again.</translation>
    </message>
    <message>
        <source>be backing player, can not exit</source>
        <translation>A backup or restore is running. The manager cannot close now.</translation>
    </message>
    <message>
        <source>be deleting player, can not exit</source>
        <translation>An instance is being deleted. The manager cannot close now.</translation>
    </message>
    <message>
        <source>be creating player, can not exit</source>
        <translation>An instance is being created. The manager cannot close now.</translation>
    </message>
</context>
<context>
    <name>OrvMulti::OrvPlayerItemDelegate</name>
    <message>
        <source>edit name</source>
        <translation>Rename</translation>
    </message>
    <message>
        <source>create shortcut</source>
        <translation>Create a desktop shortcut</translation>
    </message>
    <message>
        <source>backup or restore</source>
        <translation>Back up or restore</translation>
    </message>
    <message>
        <source>player name can not be empty</source>
        <translation>The name cannot be empty.</translation>
    </message>
    <message>
        <source>player name is already existing</source>
        <translation>An instance of this name exists already.</translation>
    </message>
</context>
<context>
    <name>OrvMulti::OrvPlayerModel</name>
    <message>
        <source>retore fail</source>
        <translation>Restoring failed.</translation>
    </message>
    <message>
        <source>backup successful</source>
        <translation>The backup is done.</translation>
    </message>
    <message>
        <source>backup fail</source>
        <translation>Backing up failed.</translation>
    </message>
    <message>
        <source>retore successful</source>
        <translation>The restore is done.</translation>
    </message>
</context>
<context>
    <name>OrvMulti::PlayerPainter</name>
    <message>
        <source>start</source>
        <translation>Start</translation>
    </message>
</context>
<context>
    <name>OrvMulti::VBoxTool</name>
    <message>
        <source>Orvanta</source>
        <translation>Orvanta</translation>
    </message>
    <message>
        <source>disk space not enough</source>
        <translation>Not enough disk space. Please free space on %1 and try again.</translation>
    </message>
    <message>
        <source>No free instance name was found; nothing was created.</source>
        <translation>No free instance name was found; nothing was created.</translation>
    </message>
    <message>
        <source>The earlier file %1 is kept as it was.</source>
        <translation>The earlier file %1 is kept as it was.</translation>
    </message>
    <message>
        <source>No backup file was made.</source>
        <translation>No backup file was made.</translation>
    </message>
    <message>
        <source>The folder %1 cannot take the backup: %2</source>
        <translation>The folder %1 cannot take the backup: %2</translation>
    </message>
    <message>
        <source>the descriptor %1 was not written</source>
        <translation>the descriptor %1 was not written</translation>
    </message>
    <message>
        <source>%1 was not written</source>
        <translation>%1 was not written</translation>
    </message>
    <message>
        <source>%1 holds %2 of its %3 bytes</source>
        <translation>%1 holds %2 of its %3 bytes</translation>
    </message>
    <message>
        <source>the tool wrote no file</source>
        <translation>the tool wrote no file</translation>
    </message>
    <message>
        <source>The backup was not written whole: %1.</source>
        <translation>The backup was not written whole: %1.</translation>
    </message>
    <message>
        <source>The backup could not be put in place as %1: %2</source>
        <translation>The backup could not be put in place as %1: %2</translation>
    </message>
    <message>
        <source>The tool cannot read this instance&apos;s settings file %1.</source>
        <translation>The tool cannot read this instance&apos;s settings file %1.</translation>
    </message>
    <message>
        <source>This instance&apos;s machine is not registered with the tool; its settings file is %1.</source>
        <translation>This instance&apos;s machine is not registered with the tool; its settings file is %1.</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>vbox is can not run</source>
        <translation>Please start the emulator once before the instance manager.</translation>
    </message>
    <message>
        <source>the original palyer</source>
        <translation>Original image</translation>
    </message>
    <message>
        <source>is confirm to delete</source>
        <translation>Delete this instance?</translation>
    </message>
    <message>
        <source>delete fail</source>
        <translation>Deleting %1 failed.</translation>
    </message>
    <message>
        <source>restore</source>
        <translation>Restore</translation>
    </message>
    <message>
        <source>backup</source>
        <translation>Back up</translation>
    </message>
    <message>
        <source>stop</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <source>running</source>
        <translation>Running</translation>
    </message>
    <message>
        <source>starting</source>
        <translation>Starting</translation>
    </message>
    <message>
        <source>closing</source>
        <translation>Closing</translation>
    </message>
    <message>
        <source>waitting</source>
        <translation>Waiting</translation>
    </message>
    <message>
        <source>creating</source>
        <translation>Creating</translation>
    </message>
    <message>
        <source>deleting</source>
        <translation>Deleting</translation>
    </message>
    <message>
        <source>backuping</source>
        <translation>Backing up</translation>
    </message>
    <message>
        <source>restoring</source>
        <translation>Restoring</translation>
    </message>
    <message>
        <source>start</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>broken</source>
        <translation>broken</translation>
    </message>
</context>
<context>
    <name>playerCreateDialog</name>
    <message>
        <source>create dialog</source>
        <translation>New instance</translation>
    </message>
    <message>
        <source>copy object</source>
        <translation>Copy of:</translation>
    </message>
    <message>
        <source>create number</source>
        <translation>Number:</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>OK</translation>
    </message>
</context>
</TS>
