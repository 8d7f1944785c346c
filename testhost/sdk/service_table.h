// The fake host's services, described once. Each row is a service's name
// (which is also its Service constant), the function that implements it in
// the form the plug-in glue calls it (fakehost/service_families.h declares
// them, family by family), and what it answers:
//
//   REAL(name, function)  a working implementation;
//   ARRAY(name, element, operation)
//                         a working array service: it answers the host's
//                         function that gets, sets or inserts one element of
//                         that type;
//   NEUTRAL(name)         a service that needs a window, graphics, a picture,
//                         a file or a database, none of which a headless host
//                         has: it answers nil, zero or false and does nothing.
//
// Every neutral service returns a host word (or nothing); services whose
// result is a floating-point value are never answered neutrally, since a
// caller would read its result from a register the stub does not set.
//
// The fake host's enum, its names, its look-up and --help are all made from
// this list, so that what the host offers and what it says it offers are
// one thing. The first fifteen rows are the services the fake host always
// had, in their old order.
#pragma once

#define FAKEHOST_SERVICES(REAL, ARRAY, NEUTRAL)                                             \
  REAL(PluginRegisterClass, registerClass)                                          \
  REAL(REALBuildString, buildString)                                                \
  REAL(REALBuildStringWithEncoding, buildStringWithEncoding)                        \
  REAL(REALSetStringEncoding, setStringEncoding)                                    \
  REAL(REALConvertString, convertString)                                            \
  REAL(REALUnlockString, unlockString)                                              \
  REAL(REALLockObject, lockObject)                                                  \
  REAL(REALUnlockObject, unlockObject)                                              \
  REAL(PluginNewInstance, newInstance)                                              \
  REAL(REALSetPropValueString, setPropString)                                       \
  REAL(REALSetPropValueInteger, setPropInteger)                                     \
  REAL(RuntimeRaiseException, raiseException)                                       \
  REAL(RuntimeArrayCreateSingleDimBoundedArray, createArray)                        \
  REAL(REALGetRBVersion, getVersion)                                                \
  REAL(RegisterPluginVersion, registerVersion)                                      \
  /* Registration of every other kind of record */                                  \
  REAL(PluginRegisterModule, registerModule)                                        \
  REAL(PluginRegisterControl, registerControl)                                      \
  REAL(PluginRegisterMobileControl, registerMobileControl)                          \
  REAL(PluginRegisterClassExtension, registerClassExtension)                        \
  REAL(PluginRegisterInterface, registerInterface)                                  \
  REAL(PluginRegisterMethod, registerMethod)                                        \
  REAL(PluginRegisterEnum, registerEnum)                                            \
  REAL(PluginRegisterStructure, registerStructure)                                  \
  REAL(PluginRegisterDBEngine, registerDatabaseEngine)                              \
  REAL(PluginRegisterDBCursor, registerCursor)                                      \
  REAL(PluginRegisterDBTable, registerTable)                                        \
  /* The runtime */                                                                 \
  REAL(REALinRuntime, inRuntime)                                                    \
  REAL(REALInDebugMode, inDebugMode)                                                \
  REAL(IsXojoMainThread, isMainThread)                                              \
  REAL(IsXojoThread, isHostThread)                                                  \
  REAL(REALYieldToRB, yieldToHost)                                                  \
  REAL(REALGetSystemTextEncoding, systemTextEncoding)                               \
  REAL(PluginRegisterBackgroundTask, registerBackgroundTask)                        \
  REAL(PluginUnregisterBackgroundTask, unregisterBackgroundTask)                    \
  REAL(PluginMarkSocketUsage, markSocketUsage)                                      \
  /* Strings */                                                                     \
  REAL(REALLockString, lockString)                                                  \
  REAL(REALGetStringEncoding, stringEncoding)                                       \
  REAL(PluginGetStringData, getStringData)                                          \
  REAL(PluginDisposeStringData, disposeStringData)                                  \
  REAL(StringGetCString, stringBytes)                                               \
  REAL(RuntimeStringCompare, compareStrings)                                        \
  REAL(RuntimeAddString, addStrings)                                                \
  REAL(REALStripAmpersands, stripAmpersands)                                        \
  REAL(REALLoadGlobalMethod, loadGlobalMethod)                                      \
  /* Text */                                                                        \
  REAL(PluginBuildText, buildText)                                                  \
  REAL(PluginLockText, lockText)                                                    \
  REAL(PluginUnlockText, unlockText)                                                \
  REAL(PluginCompareText, compareText)                                              \
  REAL(PluginConcatenateText, concatenateText)                                      \
  REAL(PluginGetTextData, getTextData)                                              \
  REAL(PluginDisposeTextData, disposeTextData)                                      \
  REAL(PluginGetPropValueText, getPropText)                                         \
  REAL(PluginSetPropValueText, setPropText)                                         \
  /* Objects */                                                                     \
  REAL(PluginNewInstanceOfClass, newInstanceOfRecord)                               \
  REAL(CreateInstance, newInstanceOfClassRef)                                       \
  REAL(pluginObjectType, classRefByName)                                            \
  REAL(RuntimeObjectIsa, objectIsa)                                                 \
  REAL(PluginGetPluginData, classData)                                              \
  REAL(GetEventInstance, eventInstance)                                             \
  REAL(PluginCallFunctionWithExceptionHandler, callCatching)                        \
  /* Property values of every type */                                               \
  REAL(REALGetPropValueString, getPropString)                                       \
  REAL(REALGetPropValueInteger, getPropInteger)                                     \
  REAL(REALGetPropValueInt, getPropInt32)                                           \
  REAL(REALGetPropValueInt8, getPropInt8)                                           \
  REAL(REALGetPropValueInt16, getPropInt16)                                         \
  REAL(REALGetPropValueInt64, getPropInt64)                                         \
  REAL(REALGetPropValueUInteger, getPropUInteger)                                   \
  REAL(REALGetPropValueUInt8, getPropUInt8)                                         \
  REAL(REALGetPropValueUInt16, getPropUInt16)                                       \
  REAL(REALGetPropValueUInt32, getPropUInt32)                                       \
  REAL(REALGetPropValueUInt64, getPropUInt64)                                       \
  REAL(REALGetPropValueDouble, getPropDouble)                                       \
  REAL(REALGetPropValueSingle, getPropSingle)                                       \
  REAL(REALGetPropValueBool, getPropBoolean)                                        \
  REAL(REALGetPropValueColor, getPropColor)                                         \
  REAL(REALGetPropValueCurrency, getPropCurrency)                                   \
  REAL(REALGetPropValueObject, getPropObject)                                       \
  REAL(REALGetPropValuePtr, getPropPtr)                                             \
  REAL(REALGetPropValueCString, getPropCString)                                     \
  REAL(REALSetPropValueInt, setPropInt32)                                           \
  REAL(REALSetPropValueInt8, setPropInt8)                                           \
  REAL(REALSetPropValueInt16, setPropInt16)                                         \
  REAL(REALSetPropValueInt64, setPropInt64)                                         \
  REAL(REALSetPropValueUInteger, setPropUInteger)                                   \
  REAL(REALSetPropValueUInt16, setPropUInt16)                                       \
  REAL(REALSetPropValueUInt32, setPropUInt32)                                       \
  REAL(REALSetPropValueUInt64, setPropUInt64)                                       \
  REAL(REALSetPropValueDouble, setPropDouble)                                       \
  REAL(REALSetPropValueSingle, setPropSingle)                                       \
  REAL(REALSetPropValueBoolean, setPropBoolean)                                     \
  REAL(REALSetPropValueColor, setPropColor)                                         \
  REAL(REALSetPropValueCurrency, setPropCurrency)                                   \
  REAL(REALSetPropValueObject, setPropObject)                                       \
  REAL(REALSetPropValuePtr, setPropPtr)                                             \
  REAL(REALSetPropValueCString, setPropCString)                                     \
  /* Variants: made of a value of each type, and a structure read back */           \
  REAL(StringToVariant, stringToVariant)                                            \
  REAL(PluginNewVariantText, textToVariant)                                         \
  REAL(IntegerToVariant, integerToVariant)                                          \
  REAL(Int32ToVariant, int32ToVariant)                                              \
  REAL(Int64ToVariant, int64ToVariant)                                              \
  REAL(UInt32ToVariant, uint32ToVariant)                                            \
  REAL(UInt64ToVariant, uint64ToVariant)                                            \
  REAL(DoubleToVariant, doubleToVariant)                                            \
  REAL(SingleToVariant, singleToVariant)                                            \
  REAL(BooleanToVariant, booleanToVariant)                                          \
  REAL(ColorToVariant, colorToVariant)                                              \
  REAL(CurrencyToVariant, currencyToVariant)                                        \
  REAL(PtrToVariant, ptrToVariant)                                                  \
  REAL(OSTypeToVariant, osTypeToVariant)                                            \
  REAL(CStringToVariant, cStringToVariant)                                          \
  REAL(WStringToVariant, wStringToVariant)                                          \
  REAL(PStringToVariant, pStringToVariant)                                          \
  REAL(PluginStructureToVariant, structureToVariant)                                \
  REAL(PluginStructureFromVariant, structureFromVariant)                            \
  /* Arrays: the bound, and each element type's get, set and insert procs */        \
  REAL(RuntimeUBound, upperBound)                                                   \
  ARRAY(PluginIntegerArrayGetProc, Integer, Get)                                    \
  ARRAY(PluginIntegerArraySetProc, Integer, Set)                                    \
  ARRAY(PluginIntegerArrayInsertProc, Integer, Insert)                              \
  ARRAY(PluginUIntegerArrayGetProc, UInteger, Get)                                  \
  ARRAY(PluginUIntegerArraySetProc, UInteger, Set)                                  \
  ARRAY(PluginUIntegerArrayInsertProc, UInteger, Insert)                            \
  ARRAY(PluginInt8ArrayGetProc, Int8, Get)                                          \
  ARRAY(PluginInt8ArraySetProc, Int8, Set)                                          \
  ARRAY(PluginInt8ArrayInsertProc, Int8, Insert)                                    \
  ARRAY(PluginInt16ArrayGetProc, Int16, Get)                                        \
  ARRAY(PluginInt16ArraySetProc, Int16, Set)                                        \
  ARRAY(PluginInt16ArrayInsertProc, Int16, Insert)                                  \
  ARRAY(PluginInt32ArrayGetProc, Int32, Get)                                        \
  ARRAY(PluginInt32ArraySetProc, Int32, Set)                                        \
  ARRAY(PluginInt64ArrayGetProc, Int64, Get)                                        \
  ARRAY(PluginInt64ArraySetProc, Int64, Set)                                        \
  ARRAY(PluginUInt8ArrayGetProc, UInt8, Get)                                        \
  ARRAY(PluginUInt8ArraySetProc, UInt8, Set)                                        \
  ARRAY(PluginUInt8ArrayInsertProc, UInt8, Insert)                                  \
  ARRAY(PluginUInt16ArrayGetProc, UInt16, Get)                                      \
  ARRAY(PluginUInt16ArraySetProc, UInt16, Set)                                      \
  ARRAY(PluginUInt16ArrayInsertProc, UInt16, Insert)                                \
  ARRAY(PluginUInt32ArrayGetProc, UInt32, Get)                                      \
  ARRAY(PluginUInt32ArraySetProc, UInt32, Set)                                      \
  ARRAY(PluginUInt32ArrayInsertProc, UInt32, Insert)                                \
  ARRAY(PluginUInt64ArrayGetProc, UInt64, Get)                                      \
  ARRAY(PluginUInt64ArraySetProc, UInt64, Set)                                      \
  ARRAY(PluginUInt64ArrayInsertProc, UInt64, Insert)                                \
  ARRAY(PluginBooleanArrayGetProc, Boolean, Get)                                    \
  ARRAY(PluginBooleanArraySetProc, Boolean, Set)                                    \
  ARRAY(PluginBooleanArrayInsertProc, Boolean, Insert)                              \
  ARRAY(PluginColorArrayGetProc, Color, Get)                                        \
  ARRAY(PluginColorArraySetProc, Color, Set)                                        \
  ARRAY(PluginColorArrayInsertProc, Color, Insert)                                  \
  ARRAY(PluginCurrencyArrayGetProc, Currency, Get)                                  \
  ARRAY(PluginCurrencyArraySetProc, Currency, Set)                                  \
  ARRAY(PluginCurrencyArrayInsertProc, Currency, Insert)                            \
  ARRAY(PluginSingleArrayGetProc, Single, Get)                                      \
  ARRAY(PluginSingleArraySetProc, Single, Set)                                      \
  ARRAY(PluginSingleArrayInsertProc, Single, Insert)                                \
  ARRAY(PluginDoubleArrayGetProc, Double, Get)                                      \
  ARRAY(PluginDoubleArraySetProc, Double, Set)                                      \
  ARRAY(PluginDoubleArrayInsertProc, Double, Insert)                                \
  ARRAY(PluginStringArrayGetProc, String, Get)                                      \
  ARRAY(PluginStringArraySetProc, String, Set)                                      \
  ARRAY(PluginStringArrayInsertProc, String, Insert)                                \
  ARRAY(PluginTextArrayGetProc, Text, Get)                                          \
  ARRAY(PluginTextArraySetProc, Text, Set)                                          \
  ARRAY(PluginTextArrayInsertProc, Text, Insert)                                    \
  ARRAY(PluginObjectArrayGetProc, Object, Get)                                      \
  ARRAY(PluginObjectArraySetProc, Object, Set)                                      \
  ARRAY(PluginObjectArrayInsertProc, Object, Insert)                                \
  /* Needs a window or a control on screen */                                       \
  NEUTRAL(REALGetControlHandle)                                                     \
  NEUTRAL(REALGetWindowHandle)                                                      \
  NEUTRAL(getControlWindow)                                                         \
  NEUTRAL(REALGetControlParent)                                                     \
  NEUTRAL(REALGetControlName)                                                       \
  NEUTRAL(REALGetControlEnabled)                                                    \
  NEUTRAL(REALGetControlFocus)                                                      \
  NEUTRAL(REALSetControlFocus)                                                      \
  NEUTRAL(GetControlVisible)                                                        \
  NEUTRAL(SetControlVisible)                                                        \
  NEUTRAL(REALInvalidateControl)                                                    \
  NEUTRAL(REALInvalidateControlRect)                                                \
  NEUTRAL(REALSetAccelerator)                                                       \
  NEUTRAL(PluginDefaultControlCaption)                                              \
  NEUTRAL(PluginDefaultControlFont)                                                 \
  NEUTRAL(PluginDefaultControlFontSize)                                             \
  NEUTRAL(IsDarkMode)                                                               \
  NEUTRAL(RuntimeMsgBox)                                                            \
  NEUTRAL(PluginAddEventHandler)                                                    \
  NEUTRAL(PluginRemoveEventHandler)                                                 \
  NEUTRAL(PluginIsEventHandled)                                                     \
  NEUTRAL(PluginGetDelegateInvoker)                                                 \
  REAL(REALLoadObjectMethod, loadObjectMethod)                                      \
  REAL(GetInterfaceRoutine, interfaceRoutine)                                       \
  /* Needs graphics or a picture */                                                 \
  NEUTRAL(REALGetControlGraphics)                                                   \
  NEUTRAL(REALGraphicsDC)                                                           \
  NEUTRAL(REALGraphicsReleaseDC)                                                    \
  NEUTRAL(REALSetGraphicsOrigin)                                                    \
  NEUTRAL(newPicture)                                                               \
  NEUTRAL(REALBuildPictureFromBuffer)                                               \
  NEUTRAL(pluginPictureGraphicsGetter)                                              \
  NEUTRAL(PluginPictureGetType)                                                     \
  NEUTRAL(REALPictureClearCache)                                                    \
  NEUTRAL(REALGetPictureMask)                                                       \
  /* Needs a file */                                                                \
  NEUTRAL(FolderItemFromPath)                                                       \
  NEUTRAL(REALpathFromFolderItem)                                                   \
  NEUTRAL(REALGetProjectFolder)                                                     \
  /* Needs a database */                                                            \
  NEUTRAL(REALdbDatabaseFromDBDatabase)                                             \
  NEUTRAL(REALGetDBFromREALdbDatabase)                                              \
  NEUTRAL(REALdbCursorFromDBCursor)                                                 \
  NEUTRAL(REALGetCursorFromREALdbCursor)                                            \
  NEUTRAL(NewRowSetFromDBCursor)                                                    \
  NEUTRAL(REALSetDBIsConnected)                                                     \
  NEUTRAL(REALGetDBHost)                                                            \
  NEUTRAL(REALGetDBUserName)                                                        \
  NEUTRAL(REALGetDBPassword)                                                        \
  NEUTRAL(REALGetDBDatabaseName)                                                    \
  /* Look-ups of a framework method by its prototype */                             \
  REAL(PluginLoadSharedMethod, loadSharedMethod)
