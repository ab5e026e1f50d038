DROP TABLE [Data$A1:IV65536]
CREATE TABLE [Data$A1:IV65536] ([Num] char(255), [RecordTime] char(255), [T] char(255))
INSERT INTO Data (T, Num) VALUES ('20.5', '')
