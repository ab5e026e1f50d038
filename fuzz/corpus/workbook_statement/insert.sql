INSERT INTO [Data$A1:IV3] ([Num], [RecordTime]) VALUES ('1', '2024-03-05 08:30')
INSERT INTO [Data] VALUES ('it''s', NULL)
INSERT INTO Data (recordtime) VALUES (-1.5e3)
