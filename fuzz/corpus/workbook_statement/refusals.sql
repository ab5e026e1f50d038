INSERT INTO [Data] ([Num]) VALUES ('1)
INSERT INTO [Data] ([X]) VALUES ('1')
INSERT INTO [Data] ([Num]) VALUES ('1', '2')
CREATE TABLE [a:b] (x TEXT)
CREATE TABLE [Data] (x TEXT)
UPDATE [Data] SET [Num]='1'
CREATE TABLE [x (a TEXT)

